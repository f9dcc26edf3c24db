// Command V: the names of all user accounts, paged.
#pragma once

#include "host/host.h"

namespace fg {

constexpr int kUserListPage = 20;  // names shown before the first Continue question

void list_users(Host& h);

}  // namespace fg
