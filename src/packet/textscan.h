// Finding a text in body bytes with A-Z taken as a-z (other bytes, code page 437 letters
// among them, match only themselves): a vector scan for two of the text's rarest bytes
// at their places, each place where both stand compared whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How many bytes the scan looks at a time: the widest the processor has is used; the
// others stay callable where the processor has them, so each can be checked.
enum class scan_width { portable, avx2, avx512 };

class folded_text {
public:
    explicit folded_text(std::string_view text, scan_width width = widest());
    std::size_t size() const { return text_.size(); }
    // Where the text first starts within the n bytes at data, or n when it is not there
    // whole. An empty text is nowhere.
    std::size_t find(const std::uint8_t* data, std::size_t n) const;

    static scan_width widest();
    // The widths this processor can run: portable always, the others when it has them.
    static std::vector<scan_width> available();

    // The two places the scan looks at first (the rarest bytes of the text, by how often
    // bytes turn up in message text); the same place for a text of one byte.
    std::size_t first_probe() const { return at1_; }
    std::size_t second_probe() const { return at2_; }

private:
    std::string text_;  // folded
    std::size_t at1_ = 0;
    std::size_t at2_ = 0;
    scan_width width_;
};

// Searches the body of one packet in pieces, so no body is held whole: a match that
// spans two pieces is found too. Letters A-Z match a-z; other bytes match themselves.
class body_search {
public:
    explicit body_search(const std::string& needle) : text_(needle) {}
    void reset() { tail_.clear(); }
    // Feeds the next piece of the body; true once the text has been found in it.
    bool feed(const std::uint8_t* data, std::size_t n);
    // Whether these n bytes alone hold the text: nothing fed before counts, nothing is kept.
    bool holds(const std::uint8_t* data, std::size_t n) const { return text_.find(data, n) != n; }

private:
    folded_text text_;
    std::string tail_;  // the last needle length - 1 bytes fed
};
