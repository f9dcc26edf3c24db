// The UART driver on the in-memory line: rings, the pump in the host's wait,
// line settings, modem control, suspend/resume/close and a vanished line.
#include "comm/uart.h"

#include <signal.h>

#include <string>
#include <vector>

#include "comm/timer.h"
#include "platform/signals.h"
#include "tests/comm/comm_fixture.h"

namespace fg {
namespace {

class UartTest : public CommTest {};

TEST_F(UartTest, OpensComOneToFour) {
    for (int com = 1; com <= 4; ++com) {
        SCOPED_TRACE(com);
        PortHandle p = com_open(h, com);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(opened, com);
        EXPECT_EQ(p->number, com);
    }
    EXPECT_EQ(com_open(h, 0), nullptr);
    EXPECT_EQ(com_open(h, 5), nullptr);
    refuse_open = true;
    EXPECT_EQ(com_open(h, 1), nullptr);
}

TEST_F(UartTest, TransmitRingHolds1023Bytes) {
    open_port();
    // The line takes one byte a second: the first goes out at once, then the ring fills.
    line.set_write_limit(1, 1000);
    int accepted = 0;
    while (com_put(static_cast<uint8_t>(accepted), port()) == 0) ++accepted;
    EXPECT_EQ(accepted, 1 + 1023);
    EXPECT_EQ(port().tx.count(), 1023);
    EXPECT_EQ(com_put(0x55, port()), kComTxFull);
    // One byte leaves in the next second; then there is room for exactly one.
    h.os.wait(now() + 1000);
    EXPECT_EQ(com_put(0x55, port()), 0);
    EXPECT_EQ(com_put(0x56, port()), kComTxFull);
    EXPECT_EQ(line.output().size(), 2u);
}

TEST_F(UartTest, ReceiveRingHolds1023AndTheDeviceQueueTheRest) {
    open_port();
    auto byte = [](int i) { return static_cast<int>((i * 7) % 256); };
    // More than the ring and the device queue hold, in one burst.
    const int burst = 1023 + kDeviceQueueSize + 100;
    std::string in;
    for (int i = 0; i < burst; ++i) in.push_back(static_cast<char>(byte(i)));
    line.feed(in);
    h.os.wait(now() + 10);
    EXPECT_EQ(port().rx.count(), 1023);
    // The main code takes what the ring holds; the rest follows in the next waits.
    int got = 0;
    for (int pass = 0; pass < 20; ++pass) {
        int c;
        while ((c = com_get(port())) != kComEmpty) {
            ASSERT_EQ(c, byte(got)) << got;
            ++got;
        }
        h.os.wait(now() + 10);
    }
    EXPECT_EQ(got, 1023 + kDeviceQueueSize);  // the last 100 were lost
    EXPECT_EQ(line.unread(), 0u);
    // 0xFF is a byte, not "nothing".
    line.feed("\xFF");
    h.os.wait(now() + 10);
    EXPECT_EQ(com_get(port()), 255);
    EXPECT_EQ(com_get(port()), kComEmpty);
}

TEST_F(UartTest, FullRingWhileTheHostWaitsForSomethingElse) {
    open_port();
    line.feed(std::string(1500, 'f'));
    // A delay with the ring full must sleep, not spin on the held bytes.
    int reads = line.read_calls();
    (void)delay_ms(h, 2000, Scope::Modem);
    EXPECT_EQ(now(), kNoon + 2010);
    EXPECT_LE(line.read_calls() - reads, 10);
    EXPECT_EQ(port().rx.count(), 1023);
    while (com_get(port()) != kComEmpty) {
    }
    // A waiting loop gets the held rest at its next pass.
    int64_t t0 = now();
    h.os.wait(t0 + 1000);
    EXPECT_EQ(now(), t0);
    EXPECT_EQ(port().rx.count(), 1500 - 1023);
}

// Regression: a burst from a TCP call past the ring and the device queue lost
// its end (the caller's Enter after 8000 bytes at a prompt).
TEST_F(UartTest, FlowControlledLineLosesNothingOfABurst) {
    open_port();
    line.set_flow_control(true);
    auto byte = [](int i) { return static_cast<char>('a' + (i * 7) % 26); };
    const int burst = 50000;
    std::string in;
    for (int i = 0; i < burst; ++i) in.push_back(byte(i));
    line.feed(in + "\r");
    h.os.wait(now() + 10);
    EXPECT_EQ(port().rx.count(), 1023);
    EXPECT_EQ(line.unread(), static_cast<size_t>(burst + 1 - 1023 - kDeviceQueueSize))
        << "the line is read only as far as there is room";
    // A full ring and a full device queue leave the wait asleep.
    int reads = line.read_calls();
    (void)delay_ms(h, 2000, Scope::Modem);
    EXPECT_LE(line.read_calls() - reads, 10);
    // A reader that takes what the ring holds and waits when it is empty gets every byte.
    std::string got;
    for (int pass = 0; pass < 1000 && got.size() < in.size() + 1; ++pass) {
        for (int c; (c = com_get(port())) != kComEmpty;) got.push_back(static_cast<char>(c));
        h.os.wait(now() + 1000);
    }
    EXPECT_EQ(got, in + "\r");
    EXPECT_EQ(line.unread(), 0u);
}

TEST_F(UartTest, SetLineProgramsSpeedAndFraming) {
    open_port();
    struct Case {
        long speed;
        char parity;
        int data, stop;
    } cases[] = {
        {38400, 'N', 8, 1}, {300, 'N', 8, 1},   {2400, 'E', 7, 1},  {9600, 'O', 8, 2},
        {7200, 'N', 8, 1},  {14400, 'N', 8, 1}, {19200, 'X', 5, 1}, {1200, 'N', 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        com_set_line(h, port(), c.speed, c.parity, c.data, c.stop);
        EXPECT_TRUE(port().dtr);
        EXPECT_EQ(line.speed(), c.speed);
        EXPECT_EQ(line.framing().parity, c.parity == 'X' ? 'N' : c.parity);
        EXPECT_EQ(line.framing().data_bits, c.data);
        EXPECT_EQ(line.framing().stop_bits, c.stop);
    }
    EXPECT_TRUE(line.dtr());
    EXPECT_TRUE(line.rts());
}

TEST_F(UartTest, IsdnKeepsDtrLowUntilAnswer) {
    h.cfg.isdn = true;
    open_port();
    EXPECT_FALSE(port().dtr);
    EXPECT_FALSE(line.dtr());
    EXPECT_TRUE(line.rts());

    // No carrier: 0 after 10000 ms, DTR up.
    line.set_dcd(false);
    int64_t t0 = now();
    EXPECT_EQ(com_answer_dtr(h, port()), 0);
    EXPECT_TRUE(port().dtr);
    EXPECT_TRUE(line.dtr());
    EXPECT_GE(now() - t0, 10000);
    EXPECT_LE(now() - t0, 10060);

    // The adapter brings carrier after 3 s.
    t0 = now();
    line.set_dcd_at(t0 + 3000, true);
    EXPECT_EQ(com_answer_dtr(h, port()), 1);
    EXPECT_EQ(now() - t0, 3000);

    // As on a serial device, carrier comes up without waking the wait (the
    // kernel reports a carrier drop, not its rise): seen within a look.
    struct SilentCarrier final : Pollable {
        explicit SilentCarrier(TestLine& l, int64_t t) : line(l), at(t) {}
        int64_t next_deadline() const override { return done ? kNever : at; }
        bool service(int64_t now_ms) override {
            if (!done && now_ms >= at) {
                line.set_dcd(true);
                done = true;
            }
            return false;
        }
        TestLine& line;
        int64_t at;
        bool done = false;
    };
    line.set_dcd(false);
    h.os.wait(now() + 100);  // the port has seen the call end
    t0 = now();
    SilentCarrier rise(line, t0 + 3000);
    clock.add(&rise);  // serviced after the port, so the port sees the change a pass later
    EXPECT_EQ(com_answer_dtr(h, port()), 1);
    clock.remove(&rise);
    EXPECT_GE(now() - t0, 3000);
    EXPECT_LE(now() - t0, 3250);
}

TEST_F(UartTest, CarrierAndRing) {
    open_port();
    line.set_dcd(false);
    line.set_ri(true);
    EXPECT_EQ(com_carrier(port()), 0);
    EXPECT_EQ(com_ring(port()), 1);
    line.set_dcd(true);
    line.set_ri(false);
    EXPECT_EQ(com_carrier(port()), 1);
    EXPECT_EQ(com_ring(port()), 0);
}

TEST_F(UartTest, TransmitsAtLineSpeedWhileTheHostWaits) {
    open_port();
    line.set_write_limit(10, 100);  // 100 bytes a second
    std::string text;
    for (int i = 0; i < 500; ++i) text.push_back(static_cast<char>('A' + i % 26));
    for (char c : text) ASSERT_EQ(com_put(static_cast<uint8_t>(c), port()), 0);
    EXPECT_EQ(line.output().size(), 10u);  // the first run went out at once
    (void)delay_ms(h, 1000, Scope::Modem);
    EXPECT_EQ(line.output().size(), 110u);
    com_tx_drain(h, port());
    EXPECT_TRUE(port().tx.empty());
    EXPECT_EQ(line.output(), text);
    // 50 runs of 10 bytes, 100 ms apart: the last one leaves at 4.9 s.
    EXPECT_EQ(now(), kNoon + 4900);
}

TEST_F(UartTest, SuspendResumeAndCloseGiveEverythingBack) {
    // SIGINT stops the host like SIGTERM whatever the port does: opening,
    // suspending, resuming and closing it leave the stop handler in place.
    SignalWatch watch;
    auto sigint_stops = [] {
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        return now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL;
    };
    ASSERT_TRUE(sigint_stops());
    open_port();
    EXPECT_TRUE(sigint_stops());
    ::raise(SIGINT);
    EXPECT_TRUE(watch.stop_requested());

    line.feed("unread");
    h.os.wait(now() + 10);
    com_suspend(h, port());
    EXPECT_TRUE(sigint_stops());
    EXPECT_TRUE(line.dtr());  // the call holds while another program runs
    // Not serviced while suspended: the bytes stay on the line.
    line.feed("child");
    h.os.wait(now() + 100);
    EXPECT_EQ(line.unread(), 5u);
    EXPECT_EQ(com_get(port()), kComEmpty);

    com_resume(h, port());
    EXPECT_TRUE(sigint_stops());
    EXPECT_EQ(com_get(port()), kComEmpty);  // the old bytes were discarded
    h.os.wait(now() + 10);
    EXPECT_EQ(com_get(port()), 'c');

    h.port.reset();
    EXPECT_TRUE(sigint_stops());
    EXPECT_FALSE(line.dtr());
    EXPECT_FALSE(line.rts());
    // Nothing services the line any more.
    line.feed("x");
    h.os.wait(now() + 10);
    EXPECT_EQ(line.unread(), 1u);
}

TEST_F(UartTest, VanishedLineIsALostCarrierNotASpin) {
    open_port();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(com_put('x', port()), 0);
    line.set_write_limit(1, 1000);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(com_put('y', port()), 0);
    ASSERT_EQ(com_carrier(port()), 1);

    line.set_gone(true);
    // The wait ends at once so that the caller sees the carrier gone...
    int64_t t0 = now();
    h.os.wait(t0 + 60000);
    EXPECT_EQ(now(), t0);
    EXPECT_EQ(com_carrier(port()), 0);
    EXPECT_EQ(com_ring(port()), 0);
    // ...and later waits sleep their full time instead of returning at once.
    h.os.wait(t0 + 5000);
    EXPECT_EQ(now(), t0 + 5000);
    // Output to nobody does not block the host.
    EXPECT_TRUE(port().tx.empty());
    for (int i = 0; i < 3000; ++i) {
        if (com_put('z', port()) != 0) h.os.wait(now() + 1000);
    }
    com_tx_drain(h, port());
    EXPECT_TRUE(port().tx.empty());
    EXPECT_EQ(com_carrier(port()), 0);

    // A device that comes back (plugged in again) serves the next call.
    line.set_gone(false);
    h.os.wait(now() + 10);
    EXPECT_EQ(com_carrier(port()), 1);
    ASSERT_EQ(com_put('k', port()), 0);
    EXPECT_EQ(line.take_output().back(), 'k');
}

TEST_F(UartTest, DrainGivesUpOnALineThatTakesNothing) {
    open_port();
    line.set_write_limit(1, 1000000000);  // one byte, then nothing for days
    for (int i = 0; i < 50; ++i) ASSERT_EQ(com_put('s', port()), 0);
    int64_t t0 = now();
    com_tx_drain(h, port());
    EXPECT_TRUE(port().tx.empty());
    EXPECT_GE(now() - t0, 30000);
    EXPECT_LE(now() - t0, 32000);
    EXPECT_EQ(line.output(), "s");
}

TEST_F(UartTest, BlockLeavesInOneWriteWhenTheRingIsEmpty) {
    open_port();
    std::string block = "\x02\x01\xfe";
    for (int i = 0; i < 1024; ++i) block.push_back(static_cast<char>(i * 13));
    block += "\x12\x34";
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    int writes = line.write_calls();
    EXPECT_EQ(com_put_block(port(), bytes, block.size()), block.size());
    EXPECT_EQ(line.write_calls() - writes, 1);
    EXPECT_EQ(line.take_output(), block);
    EXPECT_TRUE(port().tx.empty());
    // Behind bytes still queued, the block waits its turn in the ring: nothing
    // overtakes and what does not fit is left to the caller.
    line.set_write_limit(1, 1000);
    ASSERT_EQ(com_put('a', port()), 0);  // leaves at once
    ASSERT_EQ(com_put('b', port()), 0);  // queued
    EXPECT_EQ(com_put_block(port(), bytes, block.size()), 1022u);
    EXPECT_TRUE(port().tx.full());
    line.set_write_limit(0, 0);
    com_tx_drain(h, port());
    EXPECT_EQ(line.take_output(), "ab" + block.substr(0, 1022));
}

TEST_F(UartTest, BlockWriteKeepsTheEscapeGuard) {
    open_port();
    // After silence a block of "+" would be an escape: the third waits for
    // the guard time after the second, the rest follows it in order.
    h.os.wait(now() + 2000);
    std::vector<int64_t> times;
    line.set_responder([&](TestLine&, std::string_view chunk) {
        for (size_t i = 0; i < chunk.size(); ++i) times.push_back(now());
    });
    const std::string pluses = "+++abc";
    EXPECT_EQ(com_put_block(port(), reinterpret_cast<const uint8_t*>(pluses.data()), 6), 6u);
    EXPECT_EQ(line.output(), "++");
    com_tx_drain(h, port());
    EXPECT_EQ(line.take_output(), pluses);
    ASSERT_EQ(times.size(), 6u);
    EXPECT_GE(times[2] - times[1], kEscapeHoldMs);
    // An XMODEM block begins with SOH or STX, so its "+" runs never wait.
    h.os.wait(now() + 2000);
    times.clear();
    const std::string block = "\x01\x01\xfe+++++++";
    EXPECT_EQ(com_put_block(port(), reinterpret_cast<const uint8_t*>(block.data()), block.size()),
              block.size());
    EXPECT_EQ(line.take_output(), block);
    ASSERT_EQ(times.size(), block.size());
    EXPECT_EQ(times.back(), times.front());
}

TEST_F(UartTest, ReceivedBlockIsReadInOneCall) {
    open_port();
    line.feed(std::string(1029, 'x'));
    const int reads = line.read_calls();
    h.os.wait(now() + 10);
    // One read takes it all; one more finds the line empty.
    EXPECT_LE(line.read_calls() - reads, 2);
    EXPECT_EQ(port().rx.count() + port().held.size, 1029);
}

// Spans go into and out of a ring in order across its wrap, never past one
// free slot, as that many single pushes and pops would.
TEST(ComRingSpans, KeepOrderAcrossTheWrapAndStopAtFull) {
    ComRing ring;
    std::vector<uint8_t> in(3000), out(3000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + i / 256);
    size_t pushed = 0, popped = 0;
    for (int step = 0; popped < in.size(); ++step) {
        const int want = 1 + (step * 37) % 700;
        const int put = ring.push_span(
            in.data() + pushed, static_cast<int>(std::min<size_t>(want, in.size() - pushed)));
        pushed += static_cast<size_t>(put);
        ASSERT_LE(ring.count(), kRingSize - 1);
        ASSERT_EQ(ring.count(), static_cast<int>(pushed - popped));
        popped += static_cast<size_t>(ring.pop_span(out.data() + popped, (step * 53) % 900 + 1));
    }
    EXPECT_EQ(out, in);
    EXPECT_TRUE(ring.empty());
    std::vector<uint8_t> fill(kRingSize + 10, 1);
    EXPECT_EQ(ring.push_span(fill.data(), static_cast<int>(fill.size())), kRingSize - 1);
    EXPECT_FALSE(ring.push(2));
}

}  // namespace
}  // namespace fg
