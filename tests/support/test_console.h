// A console for tests: keys pushed now or scheduled at simulated times (the
// next one is the console's deadline, so the simulated clock jumps to it),
// everything printed and every journal line captured as text, bells and
// presents counted. Printing
// writes into the screen as the real console does.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace fg {

class TestConsole final : public Console {
public:
    void push_key(int code) { keys_.push_back(code); }
    // Each byte of text as a key (Enter as 13).
    void push_keys(std::string_view text);
    // An extended key: 0 and the scan code (F1 = 59, Alt+C = 46).
    void push_extended(int scan) {
        keys_.push_back(0);
        keys_.push_back(scan);
    }
    // A key that arrives when the clock reaches at_ms.
    void schedule_key(int64_t at_ms, int code) { scheduled_.emplace(at_ms, code); }
    void schedule_keys(int64_t at_ms, std::string_view text);

    void out(std::string_view text) override;
    // As headless_ says: like the headless console (into the cells, not
    // captured: it never reaches standard output) or like a terminal.
    void mirror(std::string_view text) override;
    void journal(std::string_view line) override { journal_.append(line).append("\n"); }
    void present() override { ++presents_; }
    void suspend() override { ++suspends_; }
    void resume() override { ++resumes_; }
    bool headless() const override { return headless_; }
    int detect_video_mode() const override { return video_mode_; }
    int64_t next_deadline() const override;
    bool service(int64_t now_ms) override;

    const std::string& output() const { return output_; }
    // The journal's lines, each ended by "\n".
    const std::string& journal_lines() const { return journal_; }
    std::string take_output();
    int beeps() const { return beeps_; }
    int presents() const { return presents_; }
    int suspends() const { return suspends_; }
    int resumes() const { return resumes_; }
    int keys_waiting() const { return static_cast<int>(keys_.size()); }

    bool headless_ = false;
    int video_mode_ = 3;

protected:
    void beep() override { ++beeps_; }

private:
    std::multimap<int64_t, int> scheduled_;  // in order of time, then of scheduling
    std::string output_;
    std::string journal_;
    int beeps_ = 0, presents_ = 0, suspends_ = 0, resumes_ = 0;
};

}  // namespace fg
