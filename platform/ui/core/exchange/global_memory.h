// Global memory blocks: the byte blocks that the clipboard and data objects
// hand around by handle. Any thread; a handle that names no live block (null,
// freed, never issued) makes each call return its failure value.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/ui/core/types.h"

namespace ui {

struct global_tag;
using HGLOBAL = global_tag*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
// Accepted and without effect: every block is shared by the whole process.
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of the size (zero-filled either way); null when it cannot be had.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
// The block's bytes (stable until GlobalFree) and a lock count the caller
// balances with GlobalUnlock; null for a bad handle or an empty block.
void* GlobalLock(HGLOBAL mem);
// FALSE once the block is no longer locked (as for a bad handle).
BOOL GlobalUnlock(HGLOBAL mem);
// 0 for a bad handle.
std::size_t GlobalSize(HGLOBAL mem);
// Null on success; the handle itself when it names no block.
HGLOBAL GlobalFree(HGLOBAL mem);
// Changes the block's size (new bytes zero), keeping its handle; null when
// the handle names no block, the block is locked or memory is short.
HGLOBAL GlobalReAlloc(HGLOBAL mem, std::size_t bytes, UINT flags);

// A new block holding a copy of the bytes; null when it cannot be had.
HGLOBAL global_from_bytes(std::span<const BYTE> bytes);
// A copy of the block's bytes; empty for a bad handle.
std::vector<BYTE> global_bytes(HGLOBAL mem);

} // namespace ui
