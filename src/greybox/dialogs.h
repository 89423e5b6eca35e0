// The stock dialogs, each a saving window that waits for keys and closes.
#pragma once

#include <string>

// "[yN]": 1 for Y, 0 for N or Enter; other keys beep.
int ynbox(const std::string& msg);
// The message and "[Press a key]"; waits for one key.
void errorbox(const std::string& msg);
// A one-line answer of up to 59 characters into s (shown in the field on opening);
// s is empty when the question was cancelled. Returns s.
std::string& questionbox(const std::string& msg, std::string& s);
// "Error " and the text for a system error number, in errorbox.
void showerrno(int ern);
// The text showerrno shows after "Error ".
std::string errno_text(int ern);
