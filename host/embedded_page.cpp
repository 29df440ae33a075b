// The page's one HTML file, linked into the program as it is: the assembler includes its bytes,
// so a page of a few megabytes costs no generated source and no compile time.
#include <string>

#include "host/server.h"

#ifndef NW_PAGE_HTML_PATH
#error "NW_PAGE_HTML_PATH names the page file to embed"
#endif

#ifdef _WIN32
// COFF: the read-only data section, and no section stack to return with.
#define NW_PAGE_SECTION ".section .rdata,\"dr\"\n"
#define NW_PAGE_SECTION_END ".text\n"
#else
#define NW_PAGE_SECTION ".section .rodata\n"
#define NW_PAGE_SECTION_END ".previous\n"
#endif

asm(NW_PAGE_SECTION
    ".balign 16\n"
    ".globl nw_page_start\n"
    "nw_page_start:\n"
    ".incbin \"" NW_PAGE_HTML_PATH
    "\"\n"
    ".globl nw_page_end\n"
    "nw_page_end:\n"
    ".byte 0\n" NW_PAGE_SECTION_END);

extern "C" const char nw_page_start[];
extern "C" const char nw_page_end[];

namespace nw::host {

const std::string& embeddedPage() {
  static const std::string page(nw_page_start, nw_page_end);
  return page;
}

}  // namespace nw::host
