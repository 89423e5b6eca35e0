#include "packet/pages.h"

#include <cstdio>

#include "packet/listline.h"

namespace {

void end_at(page& p, int k, std::int64_t pos)
{
    page_line& line = p.lines[std::size_t(k)];
    line.kind = line_kind::end_of_file;
    line.offset_in_page = pos - p.offset;
    line.text = end_of_file_line;
}

}  // namespace

page read_page(file& handle, const page_labels& labels)
{
    page p;
    // A handle without a position (not open, or a pipe) counts its page from 0.
    std::int64_t pos = handle.tell();
    if (pos < 0) pos = 0;
    p.offset = pos;
    p.file_length = handle.length();

    for (int k = 0; k < page_slots; ++k) {
        // A header cut short by the end of the file keeps zeros for what was not read.
        header_bytes raw{};
        std::int64_t bread = handle.read(raw.data(), raw.size());
        // A failed read ends the page like the end of the file, so no invented header
        // is ever listed.
        if (bread <= 0) {
            end_at(p, k, pos);
            break;
        }
        page_line& line = p.lines[std::size_t(k)];
        line.kind = line_kind::packet;
        line.offset_in_page = pos - p.offset;
        line.header = decode_header(raw.data());
        line.text = list_line_text(k, line.header, labels.number, labels.local_node, labels.board);
        // The list and the body are skipped by position, never read: a page costs its
        // header reads whatever the bodies hold. The next start may lie past the end
        // of the file; the next read then finds nothing.
        pos += bread + std::int64_t(list_bytes(line.header)) + std::int64_t(line.header.length);
        if (handle.seek(pos, SEEK_SET) < 0) {
            // Nowhere to go on from: end the page here as at the end of the file.
            if (k + 1 < page_slots) end_at(p, k + 1, pos);
            break;
        }
    }
    p.end = pos - 1;
    return p;
}

bool ends_short(const page& p)
{
    for (const page_line& line : p.lines)
        if (line.kind == line_kind::end_of_file) return true;
    return false;
}

int packets_on(const page& p)
{
    int n = 0;
    for (const page_line& line : p.lines)
        if (line.kind == line_kind::packet) ++n;
    return n;
}
