// Random calls of the host functions with arguments of every type, through a small assembly
// driver: wrong types, huge counts, negative offsets, cells outside memory and over-long paths
// must give 0 and never crash. Runs in a temporary folder of its own; the functions that start
// processes, downloads or dialogs are left out.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host_library.h"
#include "foundation/memory_buffer.h"
#include "script/assembler/assembler.h"

namespace {

using namespace lq;

constexpr uint32_t kPoolBytes = 16u << 20;
alignas(16) uint8_t g_region[kPoolBytes];

struct Callable {
    const char* name;
    int arguments;
};

// Everything but opencmd, runcmd, GetSelectFilePath and DownloadFile.
constexpr Callable kCallables[] = {
    {"PRINT", 1},
    {"GETS", 0},
    {"CLEAR", 0},
    {"SLEEP", 1},
    {"RAND", 0},
    {"SIN", 1},
    {"COS", 1},
    {"LASTPRINT", 1},
    {"PRINTPROCESSBAR", 0},
    {"LASTPROCESSBARVALUE", 1},
    {"CREATETHREAD", 1},
    {"FILEEXIST", 1},
    {"PATHEXIST", 1},
    {"CMDISDONE", 0},
    {"OPENFILE", 1},
    {"SAVEFILE", 1},
    {"DELETEFILE", 1},
    {"SAVESTRINGTOFILE", 2},
    {"WRITEFILESTRING", 2},
    {"READFILEDATA", 2},
    {"CLOSEFILE", 0},
    {"DIRECTORYFILECOUNT", 1},
    {"DIRECTORYFILENAME", 2},
    {"LOADSTRINGFROMFILE", 2},
    {"MESSAGEBOX", 1},
    {"MESSAGEBOXYESNO", 1},
    {"WELCOME", 0},
    {"WEBSERVER", 0},
    {"CHECKPATH", 1},
};

const std::string kLongPath(300, 'p');
const char* const kTexts[] = {"\"\"",    "\"a.txt\"", "\"/\"",     "\"\\\\\"",
                              "\"sub\"", "\"main\"",  "\"b.txt\"", "\"x y\""};

// Answers every question at once, so no call waits.
int32_t last_id(void*) {
    return 0;
}
int32_t with_text(void*, const char*) {
    return 0;
}
int32_t with_value(void*, int32_t) {
    return 0;
}
void nothing(void*) {}
void message(void*, const char*) {}
void input(void*, HostContext* context, int32_t thread) {
    host_deliver_input(context, thread, "typed");
}
void ask(void*, HostContext* context, const char*) {
    host_deliver_answer(context, 1);
}

std::string operand(uint8_t kind, uint8_t value) {
    switch (kind % 6) {
    case 0:
        return std::to_string(static_cast<int8_t>(value)); // small ints: cells, offsets
    // Huge counts, both signs: the product wraps as the machine's 32-bit ints do.
    case 1:
        return std::to_string(static_cast<int32_t>(value * 16777259u));
    case 2:
        return std::to_string(value / 7) + ".5";
    case 3:
        return kTexts[value % (sizeof kTexts / sizeof kTexts[0])];
    case 4:
        return "\"" + kLongPath.substr(0, 200 + value % 100) + "\"";
    default:
        return "@0A0B0C@";
    }
}

} // namespace

std::string g_folder;

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/lq-fuzz-hosts-XXXXXX";
    if (mkdtemp(folder) != nullptr && chdir(folder) == 0) {
        g_folder = folder;
        std::atexit(remove_folder);
        mkdir("sub", 0755);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Globals 0..3 are a string, a memory block, an int and a float: targets for the cell
    // arguments of ReadFileData and LoadStringFromFile.
    std::string text = ".GLOBAL 4\n.STACK 64\n.THREAD 2\nEXPORT FUNCTION _BOOT:\n"
                       "MOV GLOBAL[0],\"\"\nMOV GLOBAL[1],@@\nMOV GLOBAL[2],0\n"
                       "MOV GLOBAL[3],0.0\nRET\nEXPORT FUNCTION MAIN:\n";
    for (size_t i = 0; i + 1 < size && i < 192; i += 4) {
        const Callable& call = kCallables[data[i] % (sizeof kCallables / sizeof kCallables[0])];
        for (int a = call.arguments - 1; a >= 0; --a) {
            size_t at = i + 1 + static_cast<size_t>(a);
            uint8_t kind = at < size ? data[at] : 0;
            uint8_t value = at + 1 < size ? data[at + 1] : 0;
            text += "PUSH " + operand(kind, value) + "\n";
        }
        text += std::string("CALL $") + call.name + "\n";
        if (call.arguments > 0) text += "POPN " + std::to_string(call.arguments) + "\n";
    }
    text += "RET\n";

    MemoryPool pool = pool_create(g_region, kPoolBytes);
    pool.silent = 1;
    MemoryBuffer image;
    membuf_init(&pool, &image);
    if (!assemble(&pool, text.c_str(), &image, nullptr)) return 0;
    VirtualMachine vm{};
    if (!vm_load(&vm, &pool, image.data, image.used_size, 1000)) return 0;

    ScriptConsole console{nullptr, with_text, with_text, last_id, with_value, nothing,
                          input,   message,   ask,       nothing, nothing};
    HostContext context;
    if (host_context_init(&context, &pool, &vm, console)) {
        host_register_all(&context);
        if (vm_begin_thread(&vm, 0, "MAIN")) {
            for (int slice = 0; slice < 64; ++slice) {
                for (int32_t slot = 0; slot < vm.thread_count; ++slot) {
                    vm.current_thread = slot;
                    vm.threads[slot].sleep_ms = 0;
                    (void)vm_run(&vm, 64);
                }
            }
        }
        host_context_free(&context);
    }
    vm_free(&vm);
    return 0;
}
