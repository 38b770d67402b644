#pragma once
// brindle_os is one shared library, so process-wide state (the self-close
// handler) exists once however many components use it.
#define BRINDLE_OS_API __attribute__((visibility("default")))
