#include "kapsul/pages.h"

#include <cstdio>
#include <utility>

#include "kapsul/globals.h"
#include "kapsul/listline.h"

namespace {

// Puts a line in slot num of the page and points the list box slot at it. The strings
// of chunk.descs stay where they are until the next page is read into the record, so
// the list box may keep pointing at them.
void fill_slot(bunchanetthings& chunk, int num, std::string line)
{
    auto k = std::size_t(num);
    chunk.descs[k] = std::move(line);
    if (lbox) lbox->str[k] = chunk.descs[k].c_str();
}

}  // namespace

void read_file(file& handle, bunchanetthings& chunk, board_kind board)
{
    if (lbox) lbox->clear();
    chunk = bunchanetthings{};
    // A handle without a position (not open, or a pipe) counts its page from 0.
    std::int64_t pos = handle.tell();
    if (pos < 0) pos = 0;
    chunk.offset = pos;
    chunk.file_length = handle.length();

    for (int num = 0; num < page_slots; ++num) {
        auto k = std::size_t(num);
        chunk.hoffsets[k] = pos - chunk.offset;
        // A header cut short by the end of the file keeps zeros for what was not read.
        header_bytes raw{};
        std::int64_t bread = handle.read(raw.data(), raw.size());
        // A failed read ends the page like the end of the file, so no invented header
        // is ever listed.
        if (bread <= 0) {
            fill_slot(chunk, num, end_of_file_line);
            break;
        }
        chunk.hdrs[k] = decode_header(raw.data());
        fill_slot(chunk, num, formstring(num, chunk.hdrs[k], bookmark, my_net_num, board));
        // The list and the body are skipped by position, never read: a page costs its
        // header reads whatever the bodies hold. The next start may lie past the end
        // of the file; the next read then finds nothing.
        pos += bread + std::int64_t(list_bytes(chunk.hdrs[k])) + std::int64_t(chunk.hdrs[k].length);
        if (handle.seek(pos, SEEK_SET) < 0) {
            // Nowhere to go on from: end the page here as at the end of the file.
            if (num + 1 < page_slots) {
                chunk.hoffsets[k + 1] = pos - chunk.offset;
                fill_slot(chunk, num + 1, end_of_file_line);
            }
            break;
        }
    }
    chunk.end = pos - 1;
    if (lbox) lbox->draw();
}
