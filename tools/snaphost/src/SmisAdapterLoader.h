// What "snaphost smis cmd" and "snaphost smis run" share: the SMI-S adapter
// library loaded after the plug-in, and the provider's password read from
// its file (its only source) and wiped when done.
#pragma once

#include <string>

#include "SmisAdapterApi.h"

namespace snaphost {

// The adapter (dlopen after the plug-in, closed when done); throws
// PluginError when it cannot be loaded or does not fit this snaphost.
class SmisAdapter {
public:
    explicit SmisAdapter(const std::string& path);
    ~SmisAdapter();
    SmisAdapter(const SmisAdapter&) = delete;
    SmisAdapter& operator=(const SmisAdapter&) = delete;

    snaphost_smis_cmd_fn cmd = nullptr;
    snaphost_smis_words_fn words = nullptr;
    snaphost_smis_run_fn run = nullptr;

private:
    void* symbol(const char* name, const std::string& path);
    void* handle_ = nullptr;
};

// The password: the first line of its file. Throws JobError when it cannot
// be read, is not a regular file, can be read by group or others, or holds
// no password; the message names the file and why, never any of its
// content. A FIFO is refused without waiting for a writer.
std::string readSmisPassword(const std::string& provider, const std::string& file);

// Overwrites the text before it is released.
struct WipedText {
    std::string text;
    ~WipedText();
};

}  // namespace snaphost
