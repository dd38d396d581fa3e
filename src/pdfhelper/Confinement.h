#pragma once

namespace nalvo::pdfhelper {

// Shuts the calling process in before it reads a byte of a PDF from mail: no new
// privileges, and a system-call filter that leaves it what drawing a page needs
// (reading files such as fonts, its own memory, the descriptors it already holds for
// writing) and nothing more. Starting a process or thread, running a program or
// tracing one ends the process; opening a file for writing, a socket or any other
// call fails. For good: nothing undoes it. Single-threaded callers only. False when
// the kernel refused, and then the process must not go on.
bool confineForDrawing();

}  // namespace nalvo::pdfhelper
