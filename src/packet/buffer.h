// Body buffers for the operations that copy or show packet data. An allocation that
// fails returns an empty buffer instead of throwing, so each caller takes its own
// out-of-memory path. Tests can make the n-th allocation from now fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

using body_buffer = std::unique_ptr<std::uint8_t[]>;

body_buffer try_buffer(std::size_t n);

// Test seam: the n-th call of try_buffer from now (1 = the next) fails; 0 turns it off.
void fail_buffer_after(int n);
