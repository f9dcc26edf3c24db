// The console socket's frames: a screen sent whole and then as changes comes
// out cell for cell the same on the other side, with the cursor; the decoder
// cuts any split of the stream into the same frames and gives up for good
// on a frame it cannot know; malformed payloads change nothing.
#include "platform/console_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fg {
namespace {

std::vector<WireMessage> decode_all(WireDecoder& d) {
    std::vector<WireMessage> out;
    while (auto m = d.next()) out.push_back(std::move(*m));
    return out;
}

// What a console holds after the frames: its screen and cursor.
struct Mirror {
    Screen screen;
    WireCursor cursor;
    void take(std::string_view bytes) {
        WireDecoder d;
        d.feed(bytes);
        for (const WireMessage& m : decode_all(d)) {
            if (m.type == WireType::kCells) {
                ASSERT_TRUE(wire_apply_cells(m.payload, screen));
            } else if (m.type == WireType::kCursor) {
                auto c = wire_read_cursor(m.payload);
                ASSERT_TRUE(c);
                cursor = *c;
            }
        }
        ASSERT_FALSE(d.spoilt());
    }
};

TEST(ConsoleWire, WholeScreenThenChangesGiveTheSameCellsAndCursor) {
    Screen host;
    host.set_text_attr(0x1F);
    host.write("Waiting for Ring\r\n\xC9\xCD\xBB");
    host.at(25, 80) = Cell{'Z', 0x4E};
    std::string bytes;
    wire_screen(bytes, nullptr, nullptr, host);
    Mirror m;
    m.take(bytes);
    EXPECT_EQ(m.screen.cells(), host.cells());
    EXPECT_EQ(m.cursor, wire_cursor_of(host));

    // Changes only: two cells far apart, one beside another, a moved cursor
    // inside a text window.
    const Screen before = host;
    const WireCursor before_cursor = wire_cursor_of(host);
    host.at(1, 1) = Cell{'w', 7};
    host.at(1, 3) = Cell{'a', 7};
    host.at(13, 40) = Cell{'x', 0x70};
    host.set_text_window(10, 5, 30, 8);
    host.cursor_to(4, 2);
    host.cursor_visible = false;
    std::string changes;
    wire_screen(changes, &before, &before_cursor, host);
    EXPECT_LT(changes.size(), 40U) << "only what changed is sent";
    m.take(changes);
    EXPECT_EQ(m.screen.cells(), host.cells());
    EXPECT_EQ(m.cursor, (WireCursor{6, 13, false}));

    std::string none;
    const WireCursor now_cursor = wire_cursor_of(host);
    wire_screen(none, &host, &now_cursor, host);
    EXPECT_TRUE(none.empty());
}

TEST(ConsoleWire, DecoderTakesAnySplitAndStopsAtAnUnknownFrame) {
    std::string stream;
    wire_frame(stream, WireType::kHello, std::string(1, static_cast<char>(kWireVersion)));
    wire_frame(stream, WireType::kKeys, std::string("\x00\x3B\x0D", 3));
    wire_frame(stream, WireType::kBell, "\x02");
    wire_frame(stream, WireType::kRefuse, "");
    for (size_t split = 0; split <= stream.size(); ++split) {
        WireDecoder d;
        d.feed(std::string_view(stream).substr(0, split));
        std::vector<WireMessage> got = decode_all(d);
        d.feed(std::string_view(stream).substr(split));
        for (WireMessage& m : decode_all(d)) got.push_back(std::move(m));
        ASSERT_EQ(got.size(), 4U) << "split at " << split;
        EXPECT_EQ(got[1].type, WireType::kKeys);
        EXPECT_EQ(got[1].payload, std::string("\x00\x3B\x0D", 3));
        EXPECT_EQ(got[3].type, WireType::kRefuse);
        EXPECT_TRUE(got[3].payload.empty());
    }

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case spoilt[] = {
        {"unknown type", std::string("X\x00\x01y", 4)},
        {"longer than any frame", std::string("U\x7F\xFF", 3)},
    };
    for (const Case& c : spoilt) {
        WireDecoder d;
        d.feed(c.bytes);
        EXPECT_FALSE(d.next()) << c.name;
        EXPECT_TRUE(d.spoilt()) << c.name;
        d.feed(stream);
        EXPECT_FALSE(d.next()) << c.name << ": nothing after a spoilt frame";
    }
}

TEST(ConsoleWire, MalformedPayloadsChangeNothing) {
    const std::string cells_cases[] = {
        std::string("\x00\x00", 2),  // a run header cut short
        std::string("\x00\x00\x00\x02"
                    "a\x07",
                    6),  // fewer cells than counted
        std::string("\x07\xCF\x00\x02"
                    "aabb",
                    8),                      // from the last cell past the screen
        std::string("\x00\x00\x00\x00", 4),  // an empty run
        std::string("\x00\x00\x00\x01"
                    "a\x07"
                    "\x00",
                    7),  // a good run, then a stray byte
    };
    for (const std::string& p : cells_cases) {
        Screen s;
        const Screen before = s;
        EXPECT_FALSE(wire_apply_cells(p, s)) << testing::PrintToString(p);
        EXPECT_EQ(s, before);
    }
    EXPECT_FALSE(wire_read_cursor(std::string("\x00\x01\x01", 3)));
    EXPECT_FALSE(wire_read_cursor(std::string("\x1A\x01\x01", 3)));
    EXPECT_FALSE(wire_read_cursor(std::string("\x01\x51\x01", 3)));
    EXPECT_FALSE(wire_read_cursor(std::string("\x01\x01\x02", 3)));
    EXPECT_FALSE(wire_read_cursor(std::string("\x01\x01", 2)));
    EXPECT_EQ(wire_read_cursor(std::string("\x19\x50\x00", 3)), (WireCursor{25, 80, false}));
}

}  // namespace
}  // namespace fg
