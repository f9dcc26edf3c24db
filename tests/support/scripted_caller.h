// A line for tests that plays the caller: each step waits for a text in what
// the host sent (after the previous step's match) and then types its reply.
// The carrier can be dropped at a step instead of replying.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"

namespace fg {

class ScriptedCaller final : public Line {
public:
    struct Step {
        std::string expect;  // text the host must have sent
        std::string reply;   // bytes typed once it has
        // Drop the carrier instead of replying (the modem still answers later
        // steps); the reply is then what the modem reports.
        bool hang_up = false;
        int64_t delay_ms = 0;  // the reply is typed this long after the text came
    };

    void add(std::string expect, std::string reply) {
        steps_.push_back({std::move(expect), std::move(reply)});
    }
    // As add, with the reply typed delay_ms after the text came, as a program
    // that is started by hand would (needs set_clock).
    void add_later(std::string expect, std::string reply, int64_t delay_ms) {
        steps_.push_back({std::move(expect), std::move(reply), false, delay_ms});
    }
    void set_clock(Clock* clock) { clock_ = clock; }
    // Drops the carrier once expect has been sent. With modem_says (such as
    // "\r\nNO CARRIER\r\n") the carrier drops when the host next reads the
    // line, in the same read that brings that text, as a modem's report
    // arrives together with the carrier loss.
    void hang_up_after(std::string expect, std::string modem_says = "") {
        steps_.push_back({std::move(expect), std::move(modem_says), true});
    }

    // Runs the steps that expect nothing (the modem speaking first: RING).
    void start() { advance(); }
    // Drops the steps still to come and what is still to be typed: the
    // caller gave up (its program ended), and the next steps start afresh
    // from what the host sends from now on.
    void forget_rest() {
        steps_.resize(next_);
        pending_.clear();
        later_.clear();
        matched_to_ = sent_.size();
    }

    int read(uint8_t* buf, int max) override;
    int write(const uint8_t* buf, int n) override;
    void set_speed(long bps, Framing) override { speed_ = bps; }
    void set_dtr(bool on) override { dtr_ = on; }
    void set_rts(bool) override {}
    bool dcd() override { return carrier_; }
    bool ri() override { return ring_; }
    bool service(int64_t now_ms) override;
    // Typed bytes are readable at once: the wait must not sleep past them.
    int64_t next_deadline() const override;
    void logon_outcome(LogonOutcome outcome, std::string_view account) override {
        logons.push_back(outcome);
        logon_names.emplace_back(account);
    }

    const std::string& sent() const { return sent_; }
    bool script_done() const { return next_ == steps_.size(); }
    // When each step's text came (needs set_clock; -1 without a clock).
    const std::vector<int64_t>& matched_at() const { return matched_at_; }
    bool carrier_ = true;
    bool ring_ = false;  // the ring indicator line
    bool dtr_ = true;
    long speed_ = 0;
    std::vector<LogonOutcome> logons;      // what the host said of each logon
    std::vector<std::string> logon_names;  // and the account each named

private:
    void advance();
    std::vector<Step> steps_;
    size_t next_ = 0;
    size_t matched_to_ = 0;      // where in sent_ the next step's text is looked for
    bool drop_on_read_ = false;  // the carrier goes with the next read
    std::string sent_;
    std::vector<int64_t> matched_at_;
    std::deque<uint8_t> pending_;
    struct Later {
        int64_t at_ms;
        std::string bytes;
    };
    std::vector<Later> later_;  // replies not typed yet, in order
    Clock* clock_ = nullptr;
    void type_due(int64_t now_ms);
};

}  // namespace fg
