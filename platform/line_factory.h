// Opens what a COM port's SPEC names: a serial device path or the virtual
// modem ("modem:[ADDR:]PORT[,raw][,speed=BPS][,isdn]").
#pragma once

#include <memory>
#include <string>

#include "platform/line.h"

namespace fg {

// Null with a one-line reason in error when the line cannot be opened.
std::unique_ptr<Line> open_line_spec(const std::string& spec, std::string& error);

}  // namespace fg
