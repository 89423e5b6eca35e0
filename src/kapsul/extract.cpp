#include "kapsul/extract.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

#include "console/console.h"
#include "console/cp437.h"
#include "console/locale.h"
#include "console/ownlinks.h"
#include "greybox/dialogs.h"
#include "greybox/greybox.h"
#include "kapsul/buffer.h"
#include "kapsul/packet.h"

namespace {

constexpr std::uint32_t extract_piece = 8192;

// The message window and where its text goes.
constexpr int box_left = 25, box_top = 11, box_right = 55, box_bottom = 15;
constexpr int text_xo = 3, text_yo = 2;
// The text stops short of the right frame, so closing the window leaves nothing behind.
constexpr std::size_t text_room = std::size_t(box_right - 1 - (box_left + text_xo) + 1);

std::string extracting_text(const std::string& filename)
{
    std::string text = "Extracting to " + filename + "...";
    if (text.size() > text_room) text.resize(text_room);
    return text;
}

void show_message_window(std::optional<greybox>& msgbox, const std::string& filename)
{
    msgbox.emplace(box_left, box_top, box_right, box_bottom, 1);
    msgbox->draw();
    msgbox->write(text_xo, text_yo, 0x78, extracting_text(filename));
    console::present();  // a slow target would otherwise leave the operator looking at the question
}

void report(std::optional<greybox>& msgbox, const std::string& msg, int err)
{
    msgbox.reset();
    report_failure(msg, err);
}

// Why writing to the file target leads to would clobber a file the run works with, or ""
// when it would not. The name comes last, so a long one cannot push the reason out of the box. except is the target's own descriptor once it is open.
std::string clobber_reason(const file& packet, const std::optional<file_id>& target, const std::string& filename,
                           int except = -1)
{
    if (!target) return "";
    if (packet.id() == target) return "Not extracted, it is the packet file: " + filename;
    for (const file_id& id : open_regular_files(except))
        if (id == *target) return "Not extracted, KAPSUL has it open: " + filename;
    return "";
}

// The typed name is code page 437 bytes; in a UTF-8 locale the file system's names are UTF-8.
std::string host_name(const std::string& typed)
{
    return console::codeset_utf8() ? console::cp437_to_utf8(typed) : typed;
}

// "NAME exists. Replace it? [yN]", with a long name cut at its front so the question
// stays whole in the box.
std::string replace_question(const std::string& filename)
{
    const std::string tail = " exists. Replace it? [yN]";
    std::string name = filename;
    const std::size_t room = yn_question_max - tail.size();
    if (name.size() > room) name = "..." + name.substr(name.size() - (room - 3));
    return name + tail;
}

enum class target { opened, kept, failed };

// Opens the target for writing. An existing regular file is replaced only when the
// operator says so; where there was none, the file is created only if it is still not
// there (O_EXCL), so one made meanwhile is asked about too. A directory or another
// non-regular file fails the open as before, without a question. A symbolic link that
// another user planted at the name is not followed: link names it, and nothing is asked,
// opened or created. An existing file is opened before the question, so the answer is
// about the file that will be written.
// The question goes on the screen without the message window, which comes back after a Y.
target open_target(file& out, const std::string& path, const std::string& filename,
                   std::optional<greybox>& msgbox, std::string& link)
{
    for (int round = 0; round < 2; ++round) {
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (exists && S_ISREG(st.st_mode)) {
            if (!open_regular_own_links(out, path, O_RDWR, link)) return target::failed;
            msgbox.reset();
            if (!yn_question(replace_question(filename))) {
                out.close();
                return target::kept;
            }
            show_message_window(msgbox, filename);
            return target::opened;
        }
        if (open_regular_own_links(out, path, O_RDWR | O_CREAT | (exists ? 0 : O_EXCL), link)) return target::opened;
        if (!link.empty() || exists || errno != EEXIST) return target::failed;
    }
    return target::failed;  // a name that exists and yet cannot be looked at: a dangling link
}

[[noreturn]] void out_of_memory()
{
    console::full_screen_end();
    console::message("\n\aOUT OF MEMORY!!");
    std::exit(1);
}

}  // namespace

int extract(file& handle, const std::string& filename)
{
    std::optional<greybox> msgbox;
    show_message_window(msgbox, filename);

    // The header first: without a whole one there is no length to trust, and no file
    // is created for it.
    std::uint8_t hbytes[header_size];
    std::int64_t hgot = handle.read(hbytes, header_size);
    if (hgot < 0) {
        int err = errno;
        report(msgbox, "Unable to read the packet file.", err);
        return 0;
    }
    if (hgot != std::int64_t(header_size)) {
        msgbox.reset();
        errorbox("Nothing to extract.");
        return 0;
    }
    net_header_rec nhr = decode_header(hbytes);

    // The target is checked before it is opened, since opening may create it, and again
    // once open, in case the name was pointed elsewhere meanwhile; only then is it emptied.
    const std::string path = host_name(filename);
    std::string refused = clobber_reason(handle, file_id_of(path), filename);
    file out;
    if (refused.empty()) {
        // Only a regular file: writing into a FIFO nobody reads would never end.
        std::string link;
        const target t = open_target(out, path, filename, msgbox, link);
        if (t == target::kept) return 0;
        if (t == target::failed) {
            int err = errno;
            if (!link.empty()) {
                msgbox.reset();
                errorbox(refused_link_text(link == path ? filename : link));
                return 0;
            }
            report(msgbox, "Unable to open " + filename + " for writing.", err);
            return 0;
        }
        refused = clobber_reason(handle, out.id(), filename, out.fd());
    }
    if (!refused.empty()) {
        out.close();
        msgbox.reset();
        errorbox(refused);
        return 0;
    }
    if (out.length() != 0 && !out.truncate(0)) {
        int err = errno;
        out.close();
        report(msgbox, "Unable to write to " + filename + ".", err);
        return 0;
    }

    if (nhr.list_len != 0) handle.seek(std::int64_t(list_bytes(nhr)), SEEK_CUR);

    std::uint32_t totalb = 0;
    std::uint32_t piece = std::min(extract_piece, nhr.length);
    while (piece != 0) {
        body_buffer buf = try_buffer(piece);
        if (!buf) out_of_memory();
        std::int64_t got = handle.read(buf.get(), piece);
        if (got < 0) {
            int err = errno;
            out.close();
            report(msgbox, "Unable to read the packet file.", err);
            return 0;
        }
        if (got == 0) break;  // the packet file ends here
        std::replace(buf.get(), buf.get() + got, std::uint8_t(0), std::uint8_t(10));
        if (out.write(buf.get(), std::size_t(got)) != got) {
            int err = errno;
            out.close();
            report(msgbox, "Unable to write to " + filename + ".", err);
            return 0;
        }
        if (got < std::int64_t(piece)) break;
        totalb += piece;
        piece = std::min(extract_piece, nhr.length - totalb);
    }

    if (!out.close()) {
        int err = errno;
        report(msgbox, "Unable to write to " + filename + ".", err);
        return 0;
    }
    msgbox.reset();
    return 1;
}
