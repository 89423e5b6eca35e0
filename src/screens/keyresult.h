// What a key's action has to say once it is over, for the key loop to show.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "greybox/dialogs.h"

// The boxes the key loop shows, in order, over the screen it has drawn from the state the
// action left. A question that asks for input is no report: the action asks it itself,
// while it runs.
struct [[nodiscard]] key_result {
    std::vector<std::string> boxes;

    // These boxes, then those of more.
    key_result& then(key_result more)
    {
        for (std::string& b : more.boxes) boxes.push_back(std::move(b));
        return *this;
    }
};

// A result of one box.
inline key_result boxed(std::string text) { return key_result{{std::move(text)}}; }

// What failed, then the error number's text, in two boxes (as report_failure shows them).
inline key_result failure_boxes(std::string what, int ern)
{
    return key_result{{std::move(what), "Error " + errno_text(ern)}};
}

// The error number's text alone (as showerrno shows it).
inline key_result errno_box(int ern) { return boxed("Error " + errno_text(ern)); }
