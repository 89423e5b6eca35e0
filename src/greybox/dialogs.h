// The stock dialogs, each a saving window that waits for keys and closes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class greybox;

// "[yN]": 1 for Y, 0 for N, Enter or Esc; other keys beep.
int ynbox(const std::string& msg);
// A question that carries its own "[yN]", in questionbox's frame and colours: 1 for Y,
// 0 for N, Enter or Esc; other keys beep. Without the full screen: a line, and 0.
int yn_question(const std::string& msg);
// The widest question yn_question shows whole.
inline constexpr std::size_t yn_question_max = 59;
// The message and "[Press a key]"; waits for one key. A line is cut to the box; whole
// lines (each ending in a newline, the last one too or not) are shown whole, each
// broken at its spaces to fit.
void errorbox(const std::string& msg);
// A one-line answer of up to 59 characters into s (shown in the field on opening);
// s is empty when the question was cancelled. Returns s. F1 (and Alt-1) calls help,
// when given, and the box goes on where it was once help has given the screen back.
std::string& questionbox(const std::string& msg, std::string& s, const std::function<void()>& help = {});
// "Error " and the text for a system error number, in errorbox.
void showerrno(int ern);
// What failed in one box, then the error number's text in the next.
void report_failure(const std::string& msg, int ern);
// A box in the error box's place and shape with prompt on its bottom line, shown until
// the window is destroyed; for a wait the caller ends itself.
std::unique_ptr<greybox> notice_box(const std::string& msg, const std::string& prompt);
// The text showerrno shows after "Error ".
std::string errno_text(int ern);
