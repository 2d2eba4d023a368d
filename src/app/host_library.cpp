/*
 * Gives scripts their built-in functions and hands late answers back to waiting threads. Each
 * handler checks its arguments with `arg_of`, works on the `HostContext` it gets as user pointer
 * and stores its result through the machine. `kHostFunctions` ties script names to handlers;
 * `host_register_all` walks it after `host_context_init` has set the machine. The handlers share
 * the context's console, command runner, download and single file slot, which OpenFile fills and
 * the other slot functions use. `gets` and `MessageBoxYesNo` return without a result: they stop
 * the thread or the machine until `host_deliver_input` or `host_deliver_answer` brings it.
 */
#include "app/host_library.h"

#include "foundation/bytes.h"
#include "foundation/maths.h"
#include "foundation/random.h"

namespace lq {

namespace {

// The pointer is the context `host_register_all` passed along with the handler, so the cast holds
// for every entry of the table.
HostContext* context_of(void* user) {
    return static_cast<HostContext*>(user);
}

// The argument when it has the wanted type, else none (the function then answers int 0).
const VmValue* arg_of(VirtualMachine* vm, int32_t n, ValueType type) {
    const VmValue* value = vm_arg(vm, n);
    return value != nullptr && value->type == type ? value : nullptr;
}

// Needs a value that `arg_of` has already accepted as a string: the pointer is dereferenced
// unchecked.
const char* text_of(const VmValue* value) {
    return value_text(*value);
}

// Returns 1 as the successful paths do, so a wrong argument shows only in the script's result of
// int 0, whatever result type the table declares.
int32_t type_error(VirtualMachine* vm) {
    vm_return_int(vm, 0);
    return 1;
}

// A size of 0 marks an empty slot, so a second call frees nothing twice, as when CloseFile is
// followed by `host_context_free`. The read position is left alone; `host_open_file` resets it.
void free_file_slot(HostContext* context) {
    if (context->file_size != 0) platform_free_file_data(context->file_data);
    context->file_data = nullptr;
    context->file_size = 0;
}

// ---- console ---------------------------------------------------------------------------

int32_t host_print(VirtualMachine* vm, void* user) {
    const VmValue* text = arg_of(vm, 0, ValueType::ValueString);
    if (text == nullptr) return type_error(vm);
    ScriptConsole& console = context_of(user)->console;
    vm_return_int(vm, console.print(console.user, text_of(text)));
    return 1;
}

// No result is set here: the entered line becomes the return value in `host_deliver_input`, which
// finds the caller by the thread index handed to the console.
int32_t host_gets(VirtualMachine* vm, void* user) {
    ScriptThread* thread = vm_current(vm);
    if (thread == nullptr) return 1;
    // Set before the console is asked, because `host_deliver_input` drops a line for a thread that
    // is not suspended; a console answering at once would otherwise lose it.
    thread->suspended = 1;
    HostContext* context = context_of(user);
    context->console.begin_input(context->console.user, context, vm->current_thread);
    return 1;
}

int32_t host_clear(VirtualMachine*, void* user) {
    ScriptConsole& console = context_of(user)->console;
    console.clear(console.user);
    return 1;
}

// Only notes the time in the thread's record, so the handler itself does not block. The result is
// 0 in every case, also when the argument is not an int.
int32_t host_sleep(VirtualMachine* vm, void*) {
    const VmValue* ms = arg_of(vm, 0, ValueType::ValueInt);
    ScriptThread* thread = vm_current(vm);
    if (ms != nullptr && thread != nullptr) thread->sleep_ms = ms->integer;
    vm_return_int(vm, 0);
    return 1;
}

int32_t host_rand(VirtualMachine* vm, void*) {
    // The low 32 bits modulo 2147483647 give 0 to 2147483646, so the cast to a signed int cannot
    // turn negative. For example 4294967295 gives 1, and 2147483647 gives 0.
    uint32_t low = static_cast<uint32_t>(random_next());
    vm_return_int(vm, static_cast<int32_t>(low % 2147483647u));
    return 1;
}

// The series works in double; the result is narrowed to the machine's float only here, at the end.
int32_t return_float(VirtualMachine* vm, double x) {
    VmValue result = value_float(static_cast<float>(x));
    (void)vm_set_return(vm, &result);
    return 1;
}

int32_t host_sin(VirtualMachine* vm, void*) {
    // The type must match exactly: an argument that arrives as an int is not converted but
    // answered with int 0.
    const VmValue* x = arg_of(vm, 0, ValueType::ValueFloat);
    if (x == nullptr) return type_error(vm);
    return return_float(vm, sin_series(x->real));
}

int32_t host_cos(VirtualMachine* vm, void*) {
    const VmValue* x = arg_of(vm, 0, ValueType::ValueFloat);
    if (x == nullptr) return type_error(vm);
    // Uses cos(x) = sin(pi/2 - x), so one series serves both functions; x = 0 becomes the sine of
    // 1.5707963, which is 1.
    return return_float(vm, sin_series(1.5707963267948966 - x->real));
}

int32_t host_lastprint(VirtualMachine* vm, void* user) {
    const VmValue* text = arg_of(vm, 0, ValueType::ValueString);
    if (text == nullptr) return type_error(vm);
    ScriptConsole& console = context_of(user)->console;
    vm_return_int(vm, console.print_last(console.user, text_of(text)));
    return 1;
}

int32_t host_print_progress(VirtualMachine* vm, void* user) {
    ScriptConsole& console = context_of(user)->console;
    vm_return_int(vm, console.add_progress(console.user));
    return 1;
}

int32_t host_last_progress_value(VirtualMachine* vm, void* user) {
    const VmValue* value = arg_of(vm, 0, ValueType::ValueInt);
    if (value == nullptr) return type_error(vm);
    ScriptConsole& console = context_of(user)->console;
    vm_return_int(vm, console.set_progress(console.user, value->integer));
    return 1;
}

// Starts the named function in the first inactive slot. The result 0 is set only when no slot is
// free or the start fails; on success this handler sets none itself.
int32_t host_createthread(VirtualMachine* vm, void*) {
    const VmValue* name = arg_of(vm, 0, ValueType::ValueString);
    if (name == nullptr) return type_error(vm);
    for (int32_t slot = 0; slot < vm->thread_count; ++slot) {
        if (vm->threads[slot].active) continue;
        // Preparing the new thread must not disturb the caller's registers or stack.
        if (vm_begin_thread(vm, slot, text_of(name))) return 1;
        // One attempt is enough: a name that fails in the first free slot is not tried in the
        // later ones.
        break;
    }
    vm_return_int(vm, 0);
    return 1;
}

// ---- command processor -----------------------------------------------------------------

int32_t host_opencmd(VirtualMachine* vm, void* user) {
    vm_return_int(vm, cmd_open(context_of(user)));
    return 1;
}

int32_t host_runcmd(VirtualMachine* vm, void* user) {
    const VmValue* text = arg_of(vm, 0, ValueType::ValueString);
    if (text == nullptr) return type_error(vm);
    cmd_write_text(context_of(user), text_of(text));
    return 1;
}

int32_t host_cmdisdone(VirtualMachine* vm, void* user) {
    vm_return_int(vm, cmd_is_done(context_of(user)));
    return 1;
}

// ---- files -----------------------------------------------------------------------------

int32_t host_fileexist(VirtualMachine* vm, void*) {
    const VmValue* path = arg_of(vm, 0, ValueType::ValueString);
    if (path == nullptr) return type_error(vm);
    vm_return_int(vm, platform_file_readable(text_of(path)));
    return 1;
}

int32_t host_pathexist(VirtualMachine* vm, void*) {
    const VmValue* path = arg_of(vm, 0, ValueType::ValueString);
    if (path == nullptr) return type_error(vm);
    // The attributes must equal `kAttrDirectory` exactly, the same test `on_folder_entry` uses, so
    // a folder with further attribute bits answers 0.
    vm_return_int(vm, platform_file_attributes(text_of(path)) == kAttrDirectory ? 1 : 0);
    return 1;
}

int32_t host_open_file(VirtualMachine* vm, void* user) {
    const VmValue* path = arg_of(vm, 0, ValueType::ValueString);
    if (path == nullptr) return type_error(vm);
    HostContext* context = context_of(user);
    // The earlier file goes before the new one is read, so a failed open leaves an empty slot and
    // never the old contents under the new name.
    free_file_slot(context);
    context->file_pos = 0;
    FileData file = platform_read_whole_file(text_of(path));
    context->file_data = file.data;
    context->file_size = file.size;
    vm_return_int(vm, file.size);
    return 1;
}

// Writes the slot to the given path, which need not be the one it was loaded from. The slot stays
// loaded and its read position unchanged; with an empty slot nothing is written and the result is
// 0.
int32_t host_save_file(VirtualMachine* vm, void* user) {
    const VmValue* path = arg_of(vm, 0, ValueType::ValueString);
    if (path == nullptr) return type_error(vm);
    HostContext* context = context_of(user);
    int32_t ok =
        context->file_size != 0
            ? platform_write_whole_file(context->file_data, context->file_size, text_of(path))
            : 0;
    vm_return_int(vm, ok);
    return 1;
}

// The outcome is dropped, as the function is void to scripts; a script that needs it can ask
// `fileexist` afterwards.
int32_t host_delete_file(VirtualMachine* vm, void*) {
    const VmValue* path = arg_of(vm, 0, ValueType::ValueString);
    if (path == nullptr) return type_error(vm);
    (void)platform_delete_file(text_of(path));
    return 1;
}

int32_t host_save_string_to_file(VirtualMachine* vm, void*) {
    const VmValue* path = arg_of(vm, 0, ValueType::ValueString);
    const VmValue* text = arg_of(vm, 1, ValueType::ValueString);
    if (path == nullptr || text == nullptr) return type_error(vm);
    const char* bytes = text_of(text);
    // The length leaves out the ending zero, so the file holds the text alone.
    vm_return_int(vm, platform_write_whole_file(bytes, text_length(bytes), text_of(path)));
    return 1;
}

// Overwrites bytes of the loaded file in memory only; SaveFile brings the change to disk. The slot
// never grows, and text that does not fit whole is refused without writing a part of it.
int32_t host_write_file_string(VirtualMachine* vm, void* user) {
    const VmValue* offset = arg_of(vm, 0, ValueType::ValueInt);
    const VmValue* text = arg_of(vm, 1, ValueType::ValueString);
    if (offset == nullptr || text == nullptr) return type_error(vm);
    HostContext* context = context_of(user);
    const char* bytes = text_of(text);
    int64_t length = text_length(bytes);
    // With a file of 10 bytes, "abc" at offset 7 ends at 7 + 3 - 1 = 9 and fits; at offset 8 it
    // would end at 10 and is refused. Empty text is refused too.
    int64_t at = offset->integer;
    // 64-bit bounds: an offset near the 32-bit limit must not wrap into the buffer.
    bool fits = context->file_size != 0 && at >= 0 && at < context->file_size && length > 0 &&
                at + length - 1 < context->file_size;
    if (fits) mem_copy(context->file_data + at, bytes, length);
    vm_return_int(vm, fits ? 1 : 0);
    return 1;
}

// Replaces the contents of a memory variable with the next bytes of the loaded file and moves the
// read position on by the number returned. Repeated calls walk through the file until they return
// 0.
int32_t host_read_file_data(VirtualMachine* vm, void* user) {
    const VmValue* target = arg_of(vm, 0, ValueType::ValueInt);
    const VmValue* count = arg_of(vm, 1, ValueType::ValueInt);
    if (target == nullptr || count == nullptr) return type_error(vm);
    HostContext* context = context_of(user);
    // A `memory*` argument arrives as an int that addresses a machine cell, so it is resolved
    // here, and the cell's own type is checked before its memory is touched.
    VmValue* cell = vm_cell(vm, target->integer);
    if (cell == nullptr || cell->type != ValueType::ValueMemory || context->file_size == 0) {
        return type_error(vm);
    }
    // Takes the smaller of what is left and what is asked: with 10 bytes, position 8 and a count
    // of 4, n is 2 and the position ends at 10.
    int32_t n = context->file_size - context->file_pos;
    if (count->integer < n) n = count->integer;
    // A negative count reads nothing instead of moving the read position backwards.
    if (n < 0) n = 0;
    // The bytes are changed in place: the variable's block must be its own.
    if (!value_own(vm->pool, cell)) {
        // The read position has not moved yet, so the same bytes can be asked for again.
        vm_return_int(vm, 0);
        return 1;
    }
    // Fetched only after `value_own`, so that the block filled below is the one the cell holds
    // now.
    MemoryBuffer* buffer = cell->memory;
    if (buffer->alloc_size == 0) {
        // A block borrowed from the image's constants is replaced, never written into.
        membuf_init(vm->pool, buffer);
    }
    // Starting from an empty buffer makes the append a replacement. A read of nothing therefore
    // also empties the variable.
    buffer->used_size = 0;
    buffer->cursor_mark = 0;
    // A failed append counts as zero bytes read, which keeps the position where it was.
    if (n > 0 && !membuf_append(buffer, context->file_data + context->file_pos, n)) n = 0;
    context->file_pos += n;
    vm_return_int(vm, n);
    return 1;
}

int32_t host_close_file(VirtualMachine*, void* user) {
    free_file_slot(context_of(user));
    return 1;
}

// ---- folders ---------------------------------------------------------------------------

constexpr int32_t kListedNamesMax = 256;

// The state of one listing, shared by counting and naming. `count` starts at 0, so a `wanted` of
// -1 never matches; `name` stays empty when the index is not reached.
struct FolderWalk {
    int32_t count;  // entries that are not plain folders
    int32_t wanted; // index of the name asked for, -1 for counting only
    char name[kPathMax];
};

// Answers 1 for every entry, even once the wanted name is found, so `count` is not cut short
// there. With a plain folder, then a, then b, index 0 is a and index 1 is b.
int32_t on_folder_entry(void* user, const char* name, uint32_t attributes) {
    auto* walk = static_cast<FolderWalk*>(user);
    if (attributes == kAttrDirectory) return 1;
    // Only the first 256 names are kept for DirectoryFileName.
    if (walk->count == walk->wanted && walk->count < kListedNamesMax) {
        text_copy_max(walk->name, name, kPathMax);
    }
    // Counting goes on past the last name that can be fetched, so DirectoryFileCount may return
    // more than 256.
    ++walk->count;
    return 1;
}

// The folder as the listing uses it, or none for a text that names no folder.
const char* listed_folder(const char* folder) {
    if (folder[0] == '/' || folder[0] == '\\') {
        // A single separator is no folder; otherwise the platform decides what a leading
        // separator means.
        if (folder[1] == '\0') return nullptr;
        folder = platform_local_path(folder);
    }
    // Checked again after the platform's translation, which may yield an empty text; the index
    // `length - 1` below relies on at least one character.
    if (folder[0] == '\0') return nullptr;
    // The search pattern "folder/*.*" must stay within 259 characters.
    int32_t length = text_length(folder);
    bool has_separator = folder[length - 1] == '/' || folder[length - 1] == '\\';
    // The 3 is for "*.*" and the 1 for a separator still to be added. Without a trailing separator
    // 255 characters make 255 + 1 + 3 = 259 and pass, while 256 are refused.
    if (length + (has_separator ? 0 : 1) + 3 > kPathMax - 1) return nullptr;
    return folder;
}

// A refused folder leaves the walk as its caller set it up, so the count is 0 and the name empty,
// just as for a folder without files.
void walk_folder(const char* text, FolderWalk* walk) {
    const char* folder = listed_folder(text);
    if (folder != nullptr) (void)platform_list_folder(folder, on_folder_entry, walk);
}

int32_t host_directory_file_count(VirtualMachine* vm, void*) {
    const VmValue* folder = arg_of(vm, 0, ValueType::ValueString);
    if (folder == nullptr) return type_error(vm);
    FolderWalk walk{0, -1, {0}};
    walk_folder(text_of(folder), &walk);
    vm_return_int(vm, walk.count);
    return 1;
}

// Lists the folder anew on each call, so an index matches an earlier count only while the folder
// stays unchanged.
int32_t host_directory_file_name(VirtualMachine* vm, void*) {
    const VmValue* folder = arg_of(vm, 0, ValueType::ValueString);
    const VmValue* index = arg_of(vm, 1, ValueType::ValueInt);
    if (folder == nullptr || index == nullptr) return type_error(vm);
    FolderWalk walk{0, index->integer, {0}};
    // An index that can have no stored name skips the listing and returns an empty string.
    if (index->integer >= 0 && index->integer < kListedNamesMax)
        walk_folder(text_of(folder), &walk);
    (void)vm_return_string(vm, walk.name);
    return 1;
}

int32_t host_load_string_from_file(VirtualMachine* vm, void*) {
    const VmValue* path = arg_of(vm, 0, ValueType::ValueString);
    const VmValue* target = arg_of(vm, 1, ValueType::ValueInt);
    if (path == nullptr || target == nullptr) return type_error(vm);
    VmValue* cell = vm_cell(vm, target->integer);
    // The target must already hold a string; another type is refused before the file is read.
    if (cell == nullptr || cell->type != ValueType::ValueString) return type_error(vm);
    // Read before the target is cleared, so the path is no longer needed by then, even if a script
    // names the same variable for both.
    FileData file = platform_read_whole_file(text_of(path));
    // The variable is emptied first; a missing file leaves it empty.
    value_clear(cell);
    // Passing the data as text relies on the zero byte that follows a loaded file.
    int32_t ok = value_set_text(vm->pool, cell,
                                file.size != 0 ? reinterpret_cast<const char*>(file.data) : "");
    if (file.size != 0) platform_free_file_data(file.data);
    // An empty file answers 0 like a missing one; in both cases the variable ends up empty.
    vm_return_int(vm, ok && file.size != 0 ? 1 : 0);
    return 1;
}

// The folder of a chosen file: everything before its last separator; a drive root keeps a slash.
void folder_of(const char* path, char* out) {
    // Set first, so each early return below leaves an empty text.
    out[0] = '\0';
    if (path == nullptr) return;
    int32_t cut = -1;
    for (int32_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\') cut = i;
    }
    // A bare file name has no folder, and a folder too long for the buffer gives an empty text
    // rather than a shortened, wrong path.
    if (cut < 0 || cut >= kPathMax - 1) return;
    mem_copy(out, path, cut);
    out[cut] = '\0';
    if (cut == 0) {
        // A file at the root of a POSIX file system: its folder is "/".
        out[0] = '/';
        out[1] = '\0';
    } else if (out[cut - 1] == ':' && cut < kPathMax - 2) {
        // For "C:\a.txt" the cut is 2 and leaves "C:", which becomes "C:/", since a bare drive
        // letter does not mean the drive's root. The bound above keeps room for the slash and the
        // zero.
        out[cut] = '/';
        out[cut + 1] = '\0';
    }
}

int32_t host_get_select_file_path(VirtualMachine* vm, void*) {
    char folder[kPathMax + 1];
    // When the chooser returns no path, `folder_of` yields an empty text, and that is what the
    // script gets.
    folder_of(platform_choose_open_file(), folder);
    (void)vm_return_string(vm, folder);
    return 1;
}

// ---- dialogs, buttons, downloads -------------------------------------------------------

int32_t host_message_box(VirtualMachine* vm, void* user) {
    const VmValue* text = arg_of(vm, 0, ValueType::ValueString);
    if (text == nullptr) return type_error(vm);
    ScriptConsole& console = context_of(user)->console;
    console.message(console.user, text_of(text));
    return 1;
}

// Halts the whole machine, where `gets` suspends just its own thread. No result is set here;
// `host_deliver_answer` stores it for the thread recorded below and lifts the halt.
int32_t host_message_box_yes_no(VirtualMachine* vm, void* user) {
    const VmValue* text = arg_of(vm, 0, ValueType::ValueString);
    if (text == nullptr) return type_error(vm);
    HostContext* context = context_of(user);
    // Halted before asking: a console that answers at once resumes the machine right away.
    context->asking_thread = vm->current_thread;
    vm->halted = 1;
    context->console.ask(context->console.user, context, text_of(text));
    return 1;
}

int32_t host_welcome(VirtualMachine*, void* user) {
    ScriptConsole& console = context_of(user)->console;
    console.welcome(console.user);
    return 1;
}

int32_t host_webserver(VirtualMachine*, void* user) {
    ScriptConsole& console = context_of(user)->console;
    console.add_webserver_button(console.user);
    return 1;
}

int32_t host_download_file(VirtualMachine* vm, void* user) {
    const VmValue* url = arg_of(vm, 0, ValueType::ValueString);
    const VmValue* path = arg_of(vm, 1, ValueType::ValueString);
    if (url == nullptr || path == nullptr) return type_error(vm);
    // The result 0 is set only when the download cannot start; a successful start sets none here.
    if (!download_start(context_of(user), text_of(url), text_of(path))) vm_return_int(vm, 0);
    return 1;
}

// Judges the text alone and never looks at the disk: empty texts, spaces and bytes outside ASCII
// give 0. So "C:/tools" passes and "C:/my tools" does not.
int32_t host_check_path(VirtualMachine* vm, void*) {
    const VmValue* path = arg_of(vm, 0, ValueType::ValueString);
    int32_t ok = 0;
    if (path != nullptr) {
        const char* text = text_of(path);
        ok = text[0] != '\0' ? 1 : 0;
        for (const char* c = text; *c != '\0'; ++c) {
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and the comparison would never hold.
            if (*c == ' ' || static_cast<uint8_t>(*c) >= 0x80) ok = 0;
        }
    }
    vm_return_int(vm, ok);
    return 1;
}

} // namespace

// In the order of assets/stdlib.h, which declares them to scripts; the declaration in the header
// holds the table to kHostFunctionCount entries.
const HostEntry kHostFunctions[] = {
    {"print", host_print, "int", "string"},
    {"gets", host_gets, "string", ""},
    {"clear", host_clear, "void", ""},
    {"sleep", host_sleep, "int", "int"},
    {"rand", host_rand, "int", ""},
    {"sin", host_sin, "float", "float"},
    {"cos", host_cos, "float", "float"},
    {"lastprint", host_lastprint, "int", "string"},
    {"PrintProcessbar", host_print_progress, "int", ""},
    {"LastProcessBarValue", host_last_progress_value, "int", "int"},
    {"createthread", host_createthread, "int", "string"},
    {"opencmd", host_opencmd, "int", ""},
    {"runcmd", host_runcmd, "void", "string"},
    {"fileexist", host_fileexist, "int", "string"},
    {"pathexist", host_pathexist, "int", "string"},
    {"cmdisdone", host_cmdisdone, "int", ""},
    {"OpenFile", host_open_file, "int", "string"},
    {"SaveFile", host_save_file, "int", "string"},
    {"DeleteFile", host_delete_file, "void", "string"},
    {"SaveStringToFile", host_save_string_to_file, "int", "string,string"},
    {"WriteFileString", host_write_file_string, "int", "int,string"},
    {"ReadFileData", host_read_file_data, "int", "memory*,int"},
    {"CloseFile", host_close_file, "void", ""},
    {"DirectoryFileCount", host_directory_file_count, "int", "string"},
    {"DirectoryFileName", host_directory_file_name, "string", "string,int"},
    {"LoadStringFromFile", host_load_string_from_file, "int", "string,string*"},
    {"GetSelectFilePath", host_get_select_file_path, "string", ""},
    {"MessageBox", host_message_box, "void", "string"},
    {"MessageBoxYesNo", host_message_box_yes_no, "int", "string"},
    {"Welcome", host_welcome, "void", ""},
    {"Webserver", host_webserver, "void", ""},
    {"DownloadFile", host_download_file, "int", "string,string"},
    {"CheckPath", host_check_path, "int", "string"},
};

int32_t host_context_init(HostContext* context, MemoryPool* pool, VirtualMachine* vm,
                          const ScriptConsole& console) {
    // Zeroing makes the file slot empty, as `free_file_slot` expects. A context in use must be
    // freed first, or the file it holds is lost.
    mem_fill(context, 0, sizeof *context);
    context->vm = vm;
    context->pool = pool;
    context->console = console;
    // Zero is a valid thread index, so "no thread" has to be written as -1 after the fill.
    context->asking_thread = -1;
    context->download.thread = -1;
    return cmd_init(pool, &context->cmd);
}

// Needs `context->vm`, so `host_context_init` comes first. The machine keeps the context as user
// pointer, which means the context must stay at its address while scripts can run.
void host_register_all(HostContext* context) {
    // An image that declares only some of them simply has no record for the others.
    for (const HostEntry& entry : kHostFunctions) {
        (void)vm_register_host(context->vm, entry.name, entry.function, context);
    }
}

void host_poll(HostContext* context) {
    download_poll(context);
    cmd_poll_output(context);
}

// The machine, the pool and the console belong to the caller and are not touched.
void host_context_free(HostContext* context) {
    free_file_slot(context);
    string_free(&context->cmd.pending);
    // A processor or download still running is left to finish; its record goes when it ends.
    platform_process_release(context->cmd.process);
    // Cleared after the release so that no pointer to a record given up stays in the context.
    context->cmd.process = nullptr;
    platform_download_release(context->download.active);
    context->download.active = nullptr;
}

void host_return_to(HostContext* context, int32_t thread, const VmValue* value) {
    VirtualMachine* vm = context->vm;
    // An index outside the machine's threads, such as the -1 of "nobody is asking", drops the
    // value.
    if (thread < 0 || thread >= vm->thread_count) return;
    int32_t current = vm->current_thread;
    // `vm_set_return` takes no thread and writes for the current one, so the target is made
    // current for this one call and the former index put back.
    vm->current_thread = thread;
    (void)vm_set_return(vm, value);
    vm->current_thread = current;
}

void host_deliver_input(HostContext* context, int32_t thread, const char* text) {
    VirtualMachine* vm = context->vm;
    // A line for a thread that is not waiting is ignored, so a late or doubled delivery cannot
    // overwrite the return value of a running thread.
    if (thread < 0 || thread >= vm->thread_count || !vm->threads[thread].suspended) return;
    VmValue line{};
    if (value_set_text(vm->pool, &line, text != nullptr ? text : "")) {
        host_return_to(context, thread, &line);
        // The local value is released once it has been stored as the return value; without this
        // its text would stay taken from the pool.
        value_clear(&line);
    }
    // Outside the condition above: the thread resumes even when the pool cannot hold the line,
    // instead of waiting forever.
    vm->threads[thread].suspended = 0;
}

void host_deliver_answer(HostContext* context, int32_t answer) {
    VirtualMachine* vm = context->vm;
    VmValue result = value_int(answer);
    host_return_to(context, context->asking_thread, &result);
    // Forgetting the asker makes `host_return_to` drop a second answer. The halt is lifted last,
    // when the result is already in place.
    context->asking_thread = -1;
    vm->halted = 0;
}

} // namespace lq
