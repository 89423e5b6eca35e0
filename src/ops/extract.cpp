#include "ops/extract.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

#include "console/console.h"
#include "console/cp437.h"
#include "console/locale.h"
#include "greybox/dialogs.h"
#include "greybox/greybox.h"
#include "io/ownlinks.h"
#include "ops/compactreport.h"
#include "packet/buffer.h"
#include "packet/packet.h"
#include "screens/pageview.h"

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
target open_target(file& out, const std::string& path, const std::string& filename, std::optional<greybox>& msgbox,
                   std::string& link)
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

}  // namespace

body_copy copy_body(const file& packet, std::int64_t offset, const net_header_rec& h, file& target)
{
    const std::int64_t body_start = offset + std::int64_t(header_size + list_bytes(h));
    std::uint32_t done = 0;
    std::uint32_t piece = std::min(extract_piece, h.length);
    while (piece != 0) {
        // A buffer a piece, so a short memory shows at the piece that found none.
        body_buffer buf = try_buffer(piece);
        if (!buf) return {body_copy::out_of_memory, 0};
        const std::int64_t got = fileio::pread_full(packet.fd(), buf.get(), piece, off_t(body_start + done));
        if (got < 0) return {body_copy::read_failed, errno};
        if (got == 0) break;  // the packet file ends here
        std::replace(buf.get(), buf.get() + got, std::uint8_t(0), std::uint8_t(10));
        if (target.write(buf.get(), std::size_t(got)) != got) return {body_copy::write_failed, errno};
        if (got < std::int64_t(piece)) break;
        done += piece;
        piece = std::min(extract_piece, h.length - done);
    }
    return {body_copy::done, 0};
}

namespace {

// How the Alt-X step ended: written, kept (the operator said no), or refused with a
// message and, where a system call failed, its errno for the second box.
struct step_end {
    enum kind { written, kept, failed } how;
    std::string message;
    std::optional<int> err;  // none: the message alone
};

step_end failed(std::string message, std::optional<int> err = std::nullopt)
{
    return {step_end::failed, std::move(message), err};
}

step_end copy_packet(file& packet, std::int64_t offset, const std::string& filename, std::optional<greybox>& msgbox)
{
    // The header first: without a whole one there is no length to trust, and no file
    // is created for it.
    header_bytes hbytes{};
    const std::int64_t hgot = fileio::pread_full(packet.fd(), hbytes.data(), header_size, off_t(offset));
    if (hgot < 0) {
        const int err = errno;
        return failed("Unable to read the packet file.", err);
    }
    if (hgot != std::int64_t(header_size)) return failed("Nothing to extract.");
    const net_header_rec h = decode_header(hbytes.data());

    // The target is checked before it is opened, since opening may create it, and again
    // once open, in case the name was pointed elsewhere meanwhile; only then is it emptied.
    const std::string path = host_name(filename);
    std::string refused = clobber_reason(packet, file_id_of(path), filename);
    if (!refused.empty()) return failed(refused);
    file out;
    // Only a regular file: writing into a FIFO nobody reads would never end.
    std::string link;
    const target t = open_target(out, path, filename, msgbox, link);
    if (t == target::kept) return {step_end::kept, "", std::nullopt};
    if (t == target::failed) {
        const int err = errno;
        if (!link.empty()) return failed(refused_link_text(link == path ? filename : link));
        return failed("Unable to open " + filename + " for writing.", err);
    }
    refused = clobber_reason(packet, out.id(), filename, out.fd());
    if (!refused.empty()) return failed(refused);
    const std::string unwritable = "Unable to write to " + filename + ".";
    if (out.length() != 0 && !out.truncate(0)) {
        const int err = errno;
        return failed(unwritable, err);
    }

    const body_copy copied = copy_body(packet, offset, h, out);
    switch (copied.status) {
    case body_copy::done: break;
    case body_copy::out_of_memory:
        // The run ends here (kapsul_main says so); no part of a body is left in the target.
        out.truncate(0);
        throw out_of_memory_end{};
    case body_copy::read_failed: return failed("Unable to read the packet file.", copied.err);
    case body_copy::write_failed: return failed(unwritable, copied.err);
    }
    if (!out.close()) {
        const int err = errno;
        return failed(unwritable, err);
    }
    return {step_end::written, "", std::nullopt};
}

}  // namespace

extract_outcome extract(file& packet, std::int64_t offset, const std::string& filename)
{
    std::optional<greybox> msgbox;
    show_message_window(msgbox, filename);
    const step_end end = copy_packet(packet, offset, filename, msgbox);
    msgbox.reset();
    if (end.how != step_end::failed) return {end.how == step_end::written, {}};
    if (end.err) return {false, failure_boxes(end.message, *end.err)};
    return {false, boxed(end.message)};
}

key_result extract_key(runstate& rs)
{
    std::string s;
    questionbox("Extract to what file?", s);
    if (s.empty()) return {};
    return extract(rs.file.handle, packet_start(rs, rs.view.highlighted), s).said;
}
