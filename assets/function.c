#name "main"
#include "stdlib.h"

// The launcher's build commands. Each button runs the exported function of the same name; the
// helpers are inline, so only the commands are exported. The build commands return 0 when they
// succeed and 1 when they fail, so that `lqscript run` can serve in CI; the buttons ignore it.
//
// All work goes through the command processor: /bin/sh on Linux, cmd.exe on Windows. Every text
// that differs between the two systems is in the section "Command texts" below.
//
// A build lists the engine's sources, reads build.txt, writes build/<platform>/build.ninja and
// lets Ninja run it (parallel, and only what changed); without Ninja it compiles one source
// after another. Either way the whole output goes to build/<platform>/build.log, and a summary
// of it ends the command.

#runtime stack 2048

// Set by detect_system() at the start of every command.
int on_windows;

// The engine's folder and the build folder, both beside the launcher.
string engine = "Lumenquill";
string step_file = "build/.step";
string url_file = "update-url.txt";
string port_file = "webserver-port.txt";
string config_file = "build.txt";
string web_port = "8000";

// The command that runs, for its messages; set when the processor ended under it.
string command_title = "";
int cancelled;

// ---- text helpers --------------------------------------------------------------------------

inline int starts_with(string text, string prefix)
{
    int i;
    if (strlen(prefix) > strlen(text))
        return 0;
    for (i = 0; i < strlen(prefix); i++)
    {
        if (text[i] != prefix[i])
            return 0;
    }
    return 1;
}

inline int ends_with(string text, string suffix)
{
    int n = strlen(text);
    int m = strlen(suffix);
    int i;
    if (m > n)
        return 0;
    for (i = 0; i < m; i++)
    {
        if (text[n - m + i] != suffix[i])
            return 0;
    }
    return 1;
}

// The text up to its first line break, without the blanks around it.
inline string first_line(string text)
{
    string line = "";
    string blanks = "";
    int i;
    int c;
    for (i = 0; i < strlen(text); i++)
    {
        c = text[i];
        if (c == 10 || c == 13)
            break;
        if (c == ' ' || c == 9)
        {
            if (strlen(line) > 0)
                blanks = blanks + c;
        }
        else
        {
            line = line + blanks + c;
            blanks = "";
        }
    }
    return line;
}

// The text up to the first "?" or "#" (the query and fragment of an address).
inline string address_path(string url)
{
    string path = "";
    int i;
    for (i = 0; i < strlen(url); i++)
    {
        if (url[i] == '?' || url[i] == '#')
            break;
        path = path + url[i];
    }
    return path;
}

// File names go into shell commands: only names made of letters, digits, ".", "_" and "-" can
// never change what a command does, on either system.
inline int safe_char(int c)
{
    if (c >= 'a' && c <= 'z')
        return 1;
    if (c >= 'A' && c <= 'Z')
        return 1;
    if (c >= '0' && c <= '9')
        return 1;
    return c == '.' || c == '_' || c == '-';
}

inline int safe_name(string name)
{
    int i;
    if (strlen(name) == 0)
        return 0;
    for (i = 0; i < strlen(name); i++)
    {
        if (safe_char(name[i]) == 0)
            return 0;
    }
    return 1;
}

// 1 for a C source, 2 for a C++ source, 0 for any other file.
inline int source_kind(string name)
{
    if (strlen(name) > 2 && ends_with(name, ".c"))
        return 1;
    if (strlen(name) > 4 && ends_with(name, ".cpp"))
        return 2;
    return 0;
}

inline string quoted(string text)
{
    return "\"" + text + "\"";
}

// The text without the blanks at either end.
inline string trimmed(string text)
{
    return first_line(text);
}

inline int has_char(string text, int c)
{
    int i;
    for (i = 0; i < strlen(text); i++)
    {
        if (text[i] == c)
            return 1;
    }
    return 0;
}

// Long texts (a build file for thousands of sources) are built from many small pieces.
// Appending to a script string copies it, so the pieces gather in a short part that joins the
// whole only now and then; a text of n pieces then costs about n short copies, not n long ones.
int edges_text = 0;   // the compile edges of build.ninja
int objects_text = 1; // the objects of the link, relative to the platform's build folder
int sources_text = 2; // the accepted sources, one path inside the engine a line
int log_text = 3;     // what the build printed before its commands ran
int rsp_text = 4;     // the objects of a serial link
string text_whole[5];
string text_part[5];

inline void text_begin(int t)
{
    text_whole[t] = "";
    text_part[t] = "";
}

inline void text_add(int t, string piece)
{
    text_part[t] = text_part[t] + piece;
    if (strlen(text_part[t]) > 4096)
    {
        text_whole[t] = text_whole[t] + text_part[t];
        text_part[t] = "";
    }
}

inline string text_of(int t)
{
    return text_whole[t] + text_part[t];
}

// ---- the system ----------------------------------------------------------------------------

inline void detect_system()
{
    // On Windows the leading slash is dropped and "bin/sh" beside the launcher does not exist.
    on_windows = 1;
    if (fileexist("/bin/sh"))
        on_windows = 0;
}

// A path as cmd.exe's own commands want it (backslashes); compilers take either form.
inline string native(string path)
{
    string out = "";
    int i;
    if (on_windows == 0)
        return path;
    for (i = 0; i < strlen(path); i++)
    {
        if (path[i] == '/')
            out = out + 92;
        else
            out = out + path[i];
    }
    return out;
}

// ---- Command texts -------------------------------------------------------------------------

// Run once at the start of every processor.
inline string cmd_prelude()
{
    if (on_windows)
        return "@echo off\n";
    return "";
}

// A command followed by the lines that leave its exit status in build/.step. The status file is
// written under another name and renamed, so it is complete once it exists, and the command's
// own output is all in the pipe by then.
inline string cmd_with_status(string command)
{
    if (on_windows)
    {
        // %errorlevel% is expanded when a line is read, so it gets a line of its own.
        return "(" + command + ") 2>&1\n(echo %errorlevel%)>build\\.step.tmp\nmove /y build\\.step.tmp build\\.step >nul\n";
    }
    return "{ " + command + "; } 2>&1\necho $? >build/.step.tmp; mv -f build/.step.tmp build/.step\n";
}

// The same, with the command's output also appended to a log file. cmd.exe has no tee: there
// the output is shown when the command has ended.
inline string cmd_logged(string command, string log)
{
    if (on_windows)
    {
        return "(" + command + ") >build\\.out 2>&1\n(echo %errorlevel%)>build\\.step.tmp\ntype build\\.out\ntype build\\.out >>" + native(log) + "\nmove /y build\\.step.tmp build\\.step >nul\n";
    }
    return "{ { " + command + "; } 2>&1; echo $? >build/.step.tmp; } | tee -a " + log + "\nmv -f build/.step.tmp build/.step\n";
}

inline string cmd_have(string tool)
{
    if (on_windows)
        return "where " + tool + " >nul 2>&1";
    return "command -v " + tool + " >/dev/null 2>&1";
}

inline string cmd_make_folder(string path)
{
    if (on_windows)
        return "if not exist " + native(path) + " mkdir " + native(path);
    return "mkdir -p " + path;
}

// Two commands, the second run whatever the first did.
inline string cmd_then(string first, string second)
{
    if (on_windows)
        return "(" + first + ") & " + second;
    return first + "; " + second;
}

inline string cmd_remove_folders(string paths)
{
    if (on_windows)
        return "for %d in (" + native(paths) + ") do @if exist %d rmdir /s /q %d";
    return "rm -rf " + paths;
}

// Removes a folder only when it is empty; says nothing otherwise.
inline string cmd_remove_empty_folder(string path)
{
    if (on_windows)
        return "rmdir " + native(path) + " 2>nul";
    return "rmdir " + path + " 2>/dev/null";
}

// Lists every C and C++ source under the engine's folder into `list`, one path inside that
// folder a line, in a stable order. Hidden folders and a build folder of the engine's own are left out; folder
// links are not followed, so a link that loops cannot hold the build. A folder that cannot be
// read is named in the processor's output and left out. A source or folder whose name holds a
// control character (a line break would split it in the list) is a line "?". cmd.exe lists
// full paths, each folder's names in order: sources_from_list() cuts off what comes before.
inline string cmd_list_sources(string list)
{
    if (on_windows)
        return "dir /s /b /a-d /on " + engine + "\\*.c " + engine + "\\*.cpp >" + native(list) + " 2>nul & cd >" + native(list) + ".cwd";
    return "LC_ALL=C find " + engine + " -mindepth 1 \\( -name '.*' -o -path " + engine + "/build \\) -prune -o -name '*[[:cntrl:]]*' \\( -type d -o -name '*.c' -o -name '*.cpp' \\) -prune -exec echo '?' \\; -o \\( -name '*.c' -o -name '*.cpp' \\) ! -type d -printf '%P\\n' | LC_ALL=C sort >" + list;
}

// Finds the Android NDK and leaves its compiler folder, one line, in `found`; fails when none is
// found.
inline string cmd_find_ndk(string found)
{
    if (on_windows)
        return "dir \"%ANDROID_NDK_HOME%\\toolchains\\llvm\\prebuilt\\windows-x86_64\\bin\\clang.exe\" >nul && (echo %ANDROID_NDK_HOME%\\toolchains\\llvm\\prebuilt\\windows-x86_64\\bin)>" + native(found);
    return "LQ_NDK_BIN=; for d in \"$ANDROID_NDK_HOME\" \"$ANDROID_NDK_ROOT\" \"$ANDROID_NDK\" \"$HOME\"/Android/Sdk/ndk/[0-9]* /usr/lib/android-ndk /opt/android-ndk-[0-9a-z]*; do b=\"$d/toolchains/llvm/prebuilt/linux-x86_64/bin\"; if [ -n \"$d\" ] && [ -x \"$b/clang\" ]; then LQ_NDK_BIN=\"$b\"; fi; done; [ -n \"$LQ_NDK_BIN\" ] && printf '%s\\n' \"$LQ_NDK_BIN\" >" + found;
}

// Ninja runs a rule's command through /bin/sh on Linux and directly on Windows, where the
// command needs cmd.exe for "&&" and ">>". /s keeps the quotes inside the command as they are.
inline string ninja_command(string command)
{
    if (on_windows)
        return "cmd /s /c \"" + command + "\"";
    return command;
}

// Every finished step appends one line end to `.progress` beside build.ninja: the script
// polls its size. The line end is one byte on Linux and two on Windows.
inline string cmd_mark_step()
{
    if (on_windows)
        return "echo.>>.progress";
    return "echo >>.progress";
}

inline int step_mark_size()
{
    if (on_windows)
        return 2;
    return 1;
}

// Ninja's dry run: the number of steps a build would run, into `count`.
inline string cmd_count_steps(string folder, string count)
{
    if (on_windows)
        return "ninja -C " + native(folder) + " -n | find /c \"[\" >" + native(count);
    return "ninja -C " + folder + " -n | grep -c '^\\[' >" + count;
}

// Ninja keeps going after a failed step (-k 0), so that one build shows every error, and shows
// each command in full (-v). `jobs` is its -j option.
inline string cmd_ninja(string folder, string jobs)
{
    if (on_windows)
        return "ninja -v -k 0 " + jobs + " -C " + native(folder);
    // Plain quotes in the compilers' messages, whatever the user's locale.
    return "LC_ALL=C ninja -v -k 0 " + jobs + " -C " + folder;
}

// The error and warning lines of a log: the error lines into `errors`, their number into
// `error_count`, the number of warnings into `warning_count`.
inline string cmd_scan_log(string log, string errors, string error_count, string warning_count)
{
    if (on_windows)
        return "findstr /l /c:\": error:\" /c:\": fatal error:\" /c:\": undefined reference to\" " + native(log) + " >" + native(errors) + " & find /c /v \"\" <" + native(errors) + " >" + native(error_count) + " & find /c \": warning:\" <" + native(log) + " >" + native(warning_count);
    // The linker driver's closing "collect2: error: ld returned 1" repeats what came before.
    return "grep -E ': (fatal )?error:|: undefined reference to' " + log + " | grep -v '^collect2: ' >" + errors + "; wc -l <" + errors + " >" + error_count + "; grep -c ': warning:' " + log + " >" + warning_count;
}

// The compiler of a platform, for C (cxx 0) or C++ (cxx 1); the NDK's folder is `ndk_bin`.
string ndk_bin = "";

inline string compiler(string platform, int cxx)
{
    string ndk = quoted(ndk_bin + "/clang");
    if (on_windows)
        ndk = quoted(ndk_bin + "\\clang");
    if (platform == "windows")
    {
        if (cxx)
            return "x86_64-w64-mingw32-g++";
        return "x86_64-w64-mingw32-gcc";
    }
    if (platform == "arm-linux")
    {
        if (cxx)
            return "arm-linux-gnueabihf-g++";
        return "arm-linux-gnueabihf-gcc";
    }
    if (platform == "android")
    {
        if (cxx)
            ndk = quoted(ndk_bin + "/clang++");
        if (cxx && on_windows)
            ndk = quoted(ndk_bin + "\\clang++");
        return ndk + " --target=aarch64-linux-android21";
    }
    if (cxx)
        return "em++";
    return "emcc";
}

// The program a build makes, inside the platform's build folder.
inline string target_name(string platform)
{
    if (platform == "windows")
        return "lumenquill.exe";
    if (platform == "web")
        return "index.html";
    return "lumenquill";
}

inline string link_flags(string platform)
{
    if (platform == "windows")
        return "-static";
    if (platform == "web")
        return "";
    return "-lm";
}

inline string missing_compiler_text(string platform)
{
    if (platform == "windows")
    {
        if (on_windows)
            return "make windows needs MinGW-w64 (x86_64-w64-mingw32-gcc and -g++).\nInstall a MinGW-w64 toolchain and put its bin folder on PATH.";
        return "make windows needs the MinGW-w64 cross compilers.\nInstall the Debian packages gcc-mingw-w64-x86-64 and\ng++-mingw-w64-x86-64:\nsudo apt-get install gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64";
    }
    if (platform == "arm-linux")
    {
        if (on_windows)
            return "make arm-linux needs an ARM Linux cross compiler\n(arm-linux-gnueabihf-gcc and -g++) on PATH.";
        return "make arm-linux needs the ARM Linux cross compilers.\nInstall the Debian packages gcc-arm-linux-gnueabihf and\ng++-arm-linux-gnueabihf:\nsudo apt-get install gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf";
    }
    if (platform == "android")
        return "make android needs the Android NDK. Download it from\nhttps://developer.android.com/ndk/downloads, unpack it and\nset ANDROID_NDK_HOME to its folder before starting the launcher.";
    if (on_windows)
        return "make webassembly needs emscripten (emcc) on PATH.\nInstall the emsdk from https://emscripten.org and activate it.";
    return "make webassembly needs emscripten (emcc).\nInstall the Debian package emscripten:\nsudo apt-get install emscripten";
}

inline string no_ninja_text()
{
    if (on_windows)
        return "Building one source after another: put ninja.exe (https://ninja-build.org) on PATH\nto make builds parallel and incremental.";
    return "Building one source after another: installing Ninja (sudo apt-get install ninja-build)\nmakes builds parallel and incremental.";
}

inline string cmd_stop_web_server()
{
    if (on_windows)
        return "";
    // Only a process that still is the server started here is stopped.
    return "if [ -f build/webserver.pid ]; then pid=$(cat build/webserver.pid); case \"$pid\" in ''|*[!0-9]*) ;; *) if grep -q http.server /proc/$pid/cmdline 2>/dev/null; then kill $pid; fi;; esac; rm -f build/webserver.pid; fi";
}

inline string cmd_start_web_server()
{
    if (on_windows)
        return "start \"\" /b python -m http.server --bind 127.0.0.1 " + web_port + " --directory build\\web >build\\webserver.log 2>&1";
    return "python3 -m http.server --bind 127.0.0.1 " + web_port + " --directory build/web </dev/null >build/webserver.log 2>&1 & echo $! >build/webserver.pid";
}

// Sent right after the server's start, in the same shell ($! is the server, the shell's parent
// the launcher): a watcher that ends the server once the launcher has gone, however it ended,
// and ends itself once the server has (make clean stops it).
inline string cmd_tie_web_server_to_launcher()
{
    if (on_windows)
        return "";
    return "lq_server=$!; lq_launcher=$PPID; (while kill -0 $lq_launcher && kill -0 $lq_server; do sleep 1; done; kill -0 $lq_launcher || kill $lq_server) </dev/null >/dev/null 2>&1 &";
}

inline string cmd_check_web_server()
{
    if (on_windows)
        return "";
    return "sleep 1; kill -0 $(cat build/webserver.pid) 2>/dev/null || { cat build/webserver.log; false; }";
}

inline string web_python()
{
    if (on_windows)
        return "python";
    return "python3";
}

// The unpacking of the downloaded archive (tar 1: .tar.gz or .tgz; zip 2).
inline string cmd_unpack(string archive, int kind)
{
    if (on_windows)
        return "tar -xf " + archive + " -C " + engine;
    if (kind == 2)
        return "unzip -o -q " + archive + " -d " + engine;
    return "tar -xzf " + archive + " -C " + engine;
}

inline string unpack_tool(int kind)
{
    if (kind == 2 && on_windows == 0)
        return "unzip";
    return "tar";
}

// ---- running commands ----------------------------------------------------------------------

inline void fail(string text)
{
    print(text);
    MessageBox(text);
}

// Writes command text to the processor. On Windows every line goes on its own, a moment after
// the one before: a command processor may take only the first of several lines that arrive in
// one read and drop the others.
inline void send(string text)
{
    string line = "";
    int i;
    int n;
    if (on_windows == 0)
    {
        runcmd(text);
        return;
    }
    n = strlen(text);
    for (i = 0; i < n; i++)
    {
        line = line + text[i];
        if (text[i] == 10)
        {
            runcmd(line);
            line = "";
            sleep(50);
        }
    }
    if (strlen(line) > 0)
        runcmd(line);
}

inline void close_shell()
{
    send("exit\n");
}

// Closes the processor and waits until it has gone, so that nothing it prints can land below
// what the command prints next.
inline void close_shell_and_wait()
{
    int i;
    close_shell();
    for (i = 0; i < 500 && cmdisdone() == 0; i++)
        sleep(10);
}

// A new command processor, with the build folder made; 0 (and a message) when none starts.
inline int open_shell()
{
    int i;
    cancelled = 0;
    if (opencmd() == 0)
    {
        fail("The command processor could not be started.");
        return 0;
    }
    send(cmd_prelude());
    send(cmd_make_folder("build") + "\n");
    // Every step leaves its status in build/, so nothing can run without that folder.
    for (i = 0; i < 500 && pathexist("build") == 0; i++)
        sleep(10);
    if (pathexist("build") == 0)
    {
        fail("The folder build could not be made beside the launcher.");
        close_shell();
        return 0;
    }
    return 1;
}

// A build that runs all its steps in one command (Ninja) moves the newest progress bar while it
// waits: the file the steps mark, and how many steps there are.
string progress_file = "";
int progress_total;
int progress_done;

inline void watch_progress(string file, int total)
{
    progress_file = file;
    progress_total = total;
    progress_done = 0;
}

inline void show_progress()
{
    int done;
    if (strlen(progress_file) == 0 || progress_total <= 0)
        return;
    done = OpenFile(progress_file) / step_mark_size();
    CloseFile();
    if (done > progress_total)
        done = progress_total;
    if (done == progress_done)
        return;
    progress_done = done;
    LastProcessBarValue(done * 100 / progress_total);
    // cmd.exe shows Ninja's own "[done/total]" lines only when the build has ended.
    if (on_windows && done > 0)
        print("[" + string(done) + "/" + string(progress_total) + "]");
}

// Waits for the command text just sent and returns its exit status; -1, with "cancelled" in the
// console, when the processor ended first (Escape ends it, and everything it started). `settle`
// milliseconds more let the command's last output reach the console before what comes next.
inline int wait_command(int settle)
{
    string status = "";
    while (fileexist(step_file) == 0)
    {
        if (cmdisdone())
        {
            cancelled = 1;
            print(command_title + ": cancelled");
            return -1;
        }
        show_progress();
        sleep(10);
    }
    show_progress();
    if (settle > 0)
        sleep(settle);
    LoadStringFromFile(step_file, &status);
    DeleteFile(step_file);
    return int(status);
}

// Runs a command in the open processor, waits for it and returns its exit status (-1 when the
// processor ended first). An empty command (nothing to do on this system) succeeds at once.
inline int run_command(string command, int settle)
{
    if (strlen(command) == 0)
        return 0;
    if (cancelled)
        return -1;
    DeleteFile(step_file);
    send(cmd_with_status(command));
    return wait_command(settle);
}

// For commands that print nothing when they go well.
inline int run_quiet(string command)
{
    return run_command(command, 0);
}

// The same, showing the command first.
inline int run_step(string label, string command)
{
    print(label + command);
    return run_command(command, 30);
}

inline int have_tool(string tool)
{
    return run_quiet(cmd_have(tool)) == 0;
}

// A number a command left in a file; -1 when there is none.
inline int number_in(string path)
{
    string text = "";
    string line;
    if (LoadStringFromFile(path, &text) == 0)
        return -1;
    line = trimmed(text);
    if (strlen(line) == 0 || line[0] < '0' || line[0] > '9')
        return -1;
    return int(line);
}

// The end of every command: the buttons again, below what the command printed.
inline void finish()
{
    print("");
    Welcome();
}

// ---- the build log -------------------------------------------------------------------------

// build/<platform>/build.log holds what a build printed, the output of its commands and its
// result. The lines the script prints before the first command gather in log_text; the log is
// written when the commands begin, and they append to it.
string log_file = "";

// A line in the console and in the log.
inline void say(string text)
{
    print(text);
    text_add(log_text, text + "\n");
}

inline int log_begin()
{
    return SaveStringToFile(log_file, text_of(log_text));
}

inline void log_append(string text)
{
    string log = "";
    LoadStringFromFile(log_file, &log);
    SaveStringToFile(log_file, log + text + "\n");
}

// ---- reading files line by line -------------------------------------------------------------

// Indexing a script string copies the whole string first, so a long text is never walked one
// character at a time: its file is read in portions of 256 bytes, and the machine's own text
// instructions find the line ends and cut the lines out.
memory line_chunk;
string line_buffer = "";
string line_break = "\n";
string line_text = "";
int line_too_long;
int line_buffer_limit = 65536;

// The index of `part` in `text`, or -1.
inline int find_text(string text, string part)
{
    int at = 0;
    _asm {
        STRFIND at, text, part
    }
    return at;
}

// The characters `first` to `last` of the text; "" when there are none.
inline string text_range(string text, int first, int last)
{
    string out = text;
    if (first < 0)
        first = 0;
    if (last >= strlen(text))
        last = strlen(text) - 1;
    if (last < first)
        return "";
    _asm {
        STRCUT out, first, last
    }
    return out;
}

// The text from index `from` on.
inline string text_from(string text, int from)
{
    return text_range(text, from, strlen(text) - 1);
}

// Opens the file for next_line(); its size (0 when it is missing or empty).
inline int lines_begin(string path)
{
    line_buffer = "";
    return OpenFile(path);
}

// The next line of the open file, without its line end, into line_text: at most `limit`
// characters, line_too_long telling that more were dropped. 0 at the end of the file, which is
// then closed.
inline int next_line(int limit)
{
    int at = find_text(line_buffer, line_break);
    int got;
    line_too_long = 0;
    while (at < 0)
    {
        got = ReadFileData(&line_chunk, 256);
        if (got > 0)
        {
            line_buffer = line_buffer + string(line_chunk);
        }
        else
        {
            CloseFile();
            if (strlen(line_buffer) == 0)
                return 0;
            // The last line needs no line end.
            line_buffer = line_buffer + line_break;
        }
        at = find_text(line_buffer, line_break);
        // A text without line ends is not kept whole.
        if (at < 0 && strlen(line_buffer) > line_buffer_limit)
        {
            line_buffer = line_buffer + line_break;
            at = strlen(line_buffer) - 1;
        }
    }
    line_text = text_range(line_buffer, 0, at - 1);
    line_buffer = text_from(line_buffer, at + 1);
    if (ends_with(line_text, "\r"))
        line_text = text_range(line_text, 0, strlen(line_text) - 2);
    if (strlen(line_text) > limit)
    {
        line_text = text_range(line_text, 0, limit - 1);
        line_too_long = 1;
    }
    return 1;
}

// ---- build.txt -----------------------------------------------------------------------------

// The flags of a build. build.txt beside the launcher may set them, one "key = value" a line:
// cflags, cxxflags and ldflags for every platform, and "<platform>.cflags" and so on for one
// of them (windows, webassembly, android, arm-linux), added after the general value.
string cflags = "";
string cxxflags = "";
string ldflags = "";
string platform_cflags = "";
string platform_cxxflags = "";
string platform_ldflags = "";
int config_limit = 65536;
int config_line_limit = 1000;

// A value goes into compile commands: it may not chain or substitute commands, on either
// system.
inline int config_value_ok(string value)
{
    int i;
    int c;
    for (i = 0; i < strlen(value); i++)
    {
        c = value[i];
        if (c < 32 || c > 126)
            return 0;
        if (c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == 96 || c == '$' || c == '%')
            return 0;
    }
    return 1;
}

inline int is_platform_key(string key)
{
    return key == "windows" || key == "webassembly" || key == "android" || key == "arm-linux";
}

// Sets the flag `name` names for the platform `key`; 0 for a name that is no key.
inline int config_set(string name, string value, string key)
{
    string flag;
    string prefix = "";
    int i;
    for (i = 0; i < strlen(name) && name[i] != '.'; i++)
        prefix = prefix + name[i];
    if (i < strlen(name))
    {
        if (is_platform_key(prefix) == 0)
            return 0;
        flag = text_from(name, i + 1);
    }
    else
    {
        flag = name;
        prefix = "";
    }
    if (flag != "cflags" && flag != "cxxflags" && flag != "ldflags")
        return 0;
    // Another platform's line is fine, and not for this build.
    if (strlen(prefix) > 0 && prefix != key)
        return 1;
    if (strlen(prefix) == 0)
    {
        if (flag == "cflags")
            cflags = value;
        if (flag == "cxxflags")
            cxxflags = value;
        if (flag == "ldflags")
            ldflags = value;
        return 1;
    }
    if (flag == "cflags")
        platform_cflags = value;
    if (flag == "cxxflags")
        platform_cxxflags = value;
    if (flag == "ldflags")
        platform_ldflags = value;
    return 1;
}

// The launcher settings as build.txt wrote them, with their lines (0: not there): the common
// launcher, the platform's own, distcc's hosts and the number of jobs. read_launcher checks
// them; a fault there stops the build, where a faulty flag line is only skipped.
string common_launcher;
int common_launcher_line;
string own_launcher;
int own_launcher_line;
string hosts_setting;
int hosts_line;
string jobs_setting;
int jobs_line;

inline void launcher_config_begin()
{
    common_launcher_line = 0;
    own_launcher_line = 0;
    hosts_line = 0;
    jobs_line = 0;
}

// Takes the line `name = value` of build.txt when it is a launcher setting (for any platform);
// 0 for any other key.
inline int launcher_config(string name, string value, int number, string key)
{
    int dot = strlen(name) - strlen(".launcher");
    int i;
    string prefix = "";
    if (name == "launcher")
    {
        common_launcher = value;
        common_launcher_line = number;
        return 1;
    }
    if (name == "distcc_hosts")
    {
        hosts_setting = value;
        hosts_line = number;
        return 1;
    }
    if (name == "jobs")
    {
        jobs_setting = value;
        jobs_line = number;
        return 1;
    }
    if (dot <= 0 || ends_with(name, ".launcher") == 0)
        return 0;
    for (i = 0; i < dot; i++)
        prefix = prefix + name[i];
    if (is_platform_key(prefix) == 0)
        return 0;
    // Another platform's line is fine, and not for this build.
    if (prefix == key)
    {
        own_launcher = value;
        own_launcher_line = number;
    }
    return 1;
}

inline void config_skip(int number, string why)
{
    say(config_file + " line " + string(number) + " skipped: " + why);
}

inline void config_line(string line, int number, int too_long, string key)
{
    string text = trimmed(line);
    string name = "";
    string value;
    int i;
    if (too_long)
    {
        config_skip(number, "longer than " + string(config_line_limit) + " characters");
        return;
    }
    if (strlen(text) == 0 || text[0] == '#')
        return;
    for (i = 0; i < strlen(text) && text[i] != '='; i++)
        name = name + text[i];
    if (i == strlen(text))
    {
        config_skip(number, "not of the form key = value");
        return;
    }
    name = trimmed(name);
    value = trimmed(text_from(text, i + 1));
    if (launcher_config(name, value, number, key))
        return;
    if (config_value_ok(value) == 0)
    {
        config_skip(number, "a value may hold only printable ASCII characters other than ; & | < > ` $ %");
        return;
    }
    if (config_set(name, value, key) == 0)
    {
        if (safe_name(name))
            config_skip(number, "there is no key " + quoted(name));
        else
            config_skip(number, "there is no such key");
    }
}

inline string joined(string a, string b)
{
    if (strlen(a) == 0)
        return b;
    if (strlen(b) == 0)
        return a;
    return a + " " + b;
}

// Reads build.txt for the platform `key`; the defaults stand where it says nothing.
inline void read_config(string key)
{
    int number = 1;
    launcher_config_begin();
    cflags = "-O2 -Wall";
    cxxflags = "-O2 -Wall";
    ldflags = "";
    platform_cflags = "";
    platform_cxxflags = "";
    platform_ldflags = "";
    if (lines_begin(config_file) > config_limit)
    {
        CloseFile();
        say(config_file + " is larger than " + string(config_limit / 1024) + " KiB: ignored, the default flags apply");
    }
    else
    {
        while (next_line(config_line_limit))
        {
            config_line(line_text, number, line_too_long, key);
            number++;
        }
    }
    cflags = joined(cflags, platform_cflags);
    cxxflags = joined(cxxflags, platform_cxxflags);
    ldflags = joined(ldflags, platform_ldflags);
}

// ---- compiler launchers --------------------------------------------------------------------

// build.txt may name a program put in front of every compile command (ccache, sccache, distcc or
// any other), for every platform or for one, and for distcc the hosts and the number of jobs.
// Their values go into commands, so each is checked before anything is compiled: a value that a
// shell could read as more than what the user named stops the build with the line's number.

// Characters of a launcher: a program name, or a path to it, that no shell reads as anything else.
inline int launcher_char(int c)
{
    if (c >= 'a' && c <= 'z')
        return 1;
    if (c >= 'A' && c <= 'Z')
        return 1;
    if (c >= '0' && c <= '9')
        return 1;
    if (c == '.' || c == '_' || c == '-' || c == '+' || c == '/')
        return 1;
    // A Windows path: C:\tools\ccache.exe
    if (on_windows && (c == 92 || c == ':'))
        return 1;
    return 0;
}

// 1 when the launcher value names one program and nothing else. A leading "-" would be read as
// an option of the compiler's command.
inline int safe_launcher(string value)
{
    int i;
    if (strlen(value) == 0)
        return 0;
    if (value[0] == '-')
        return 0;
    for (i = 0; i < strlen(value); i++)
    {
        if (launcher_char(value[i]) == 0)
            return 0;
    }
    return 1;
}

// 1 when the launcher is written as a path rather than a name looked up on PATH.
inline int launcher_is_path(string value)
{
    int i;
    for (i = 0; i < strlen(value); i++)
    {
        if (value[i] == '/' || value[i] == 92)
            return 1;
    }
    return 0;
}

// The program's own name, without its folder and a Windows ".exe".
inline string launcher_name(string value)
{
    string name = "";
    int i;
    for (i = 0; i < strlen(value); i++)
    {
        if (value[i] == '/' || value[i] == 92)
            name = "";
        else
            name = name + value[i];
    }
    if (ends_with(name, ".exe"))
    {
        value = name;
        name = "";
        for (i = 0; i < strlen(value) - 4; i++)
            name = name + value[i];
    }
    return name;
}

// The Debian package of the launchers we know; "" for any other program.
inline string launcher_package(string value)
{
    string name = launcher_name(value);
    if (name == "ccache" || name == "sccache" || name == "distcc" || name == "icecc")
        return name;
    return "";
}

// distcc's host list: entries such as 192.168.1.20/8, localhost/4, builder:3633/6,lzo or
// user@builder, separated by blanks. No entry may hold a character that a shell reads.
inline int safe_hosts(string value)
{
    int i;
    int c;
    if (strlen(value) == 0)
        return 0;
    for (i = 0; i < strlen(value); i++)
    {
        c = value[i];
        if (c != ' ' && launcher_char(c) == 0 && c != ':' && c != ',' && c != '@' && c != '=')
            return 0;
    }
    return 1;
}

// The number of machines in a host list; options (--randomize, --localslots=2) are not machines.
inline int host_count(string hosts)
{
    int count = 0;
    int start = 1;
    int i;
    for (i = 0; i < strlen(hosts); i++)
    {
        if (hosts[i] == ' ' || hosts[i] == 9)
        {
            start = 1;
        }
        else
        {
            if (start && hosts[i] != '-')
                count++;
            start = 0;
        }
    }
    return count;
}

// 1..1024 written in digits; 0 for anything else.
inline int job_count(string value)
{
    int i;
    if (strlen(value) == 0 || strlen(value) > 4)
        return 0;
    for (i = 0; i < strlen(value); i++)
    {
        if (value[i] < '0' || value[i] > '9')
            return 0;
    }
    if (int(value) < 1 || int(value) > 1024)
        return 0;
    return int(value);
}

// The launcher of the compile commands of the platform being built ("" for none), the line of
// build.txt that named it, distcc's hosts ("" for distcc's own setting) and the number of jobs
// (0: as many as the machine has cores, times the hosts for distcc).
string launcher = "";
int launcher_line = 0;
string distcc_hosts = "";
int build_jobs = 0;

inline string setting_problem(string title, int line, string value, string why)
{
    return title + ": line " + string(line) + " of " + config_file + " cannot be used:\n" + value + "\n" + why;
}

// Checks the launcher settings read with build.txt; 0 (and a message) when one cannot be used.
// The platform's own launcher wins over the common one, even when it is empty (none).
inline int read_launcher(string title)
{
    string value = common_launcher;
    int line = common_launcher_line;
    launcher = "";
    launcher_line = 0;
    distcc_hosts = "";
    build_jobs = 0;
    if (own_launcher_line > 0)
    {
        value = own_launcher;
        line = own_launcher_line;
    }
    if (line > 0 && strlen(value) > 0)
    {
        if (safe_launcher(value) == 0)
        {
            fail(setting_problem(title, line, value, "A launcher is one program: a name or a path made of\nletters, digits and . _ - + /"));
            return 0;
        }
        if (launcher_is_path(value) && fileexist(value) == 0)
        {
            fail(setting_problem(title, line, value, "There is no program at that path."));
            return 0;
        }
        launcher = value;
        launcher_line = line;
    }
    if (hosts_line > 0 && strlen(hosts_setting) > 0)
    {
        if (safe_hosts(hosts_setting) == 0)
        {
            fail(setting_problem(title, hosts_line, hosts_setting, "distcc's hosts are names or addresses such as 192.168.1.20/8,\nseparated by spaces, made of letters, digits and . _ - + / : , @ ="));
            return 0;
        }
        distcc_hosts = hosts_setting;
    }
    if (jobs_line > 0)
    {
        build_jobs = job_count(jobs_setting);
        if (build_jobs == 0)
        {
            fail(setting_problem(title, jobs_line, jobs_setting, "jobs is a whole number from 1 to 1024."));
            return 0;
        }
    }
    return 1;
}

inline string missing_launcher_text(string title)
{
    string package = launcher_package(launcher);
    string where = " (line " + string(launcher_line) + " of " + config_file + ")";
    if (strlen(package) > 0 && on_windows == 0)
        return title + " needs " + package + where + ".\nInstall the Debian package " + package + ":\nsudo apt-get install " + package;
    return title + ": the launcher " + launcher + where + "\nis not installed, or not on PATH.";
}

// The launcher must be there before anything is compiled, as the compilers must. A path was
// found when build.txt was read; a name is looked up on PATH.
inline int check_launcher(string title)
{
    if (strlen(launcher) == 0 || launcher_is_path(launcher))
        return 1;
    if (have_tool(launcher))
        return 1;
    if (cancelled == 0)
        fail(missing_launcher_text(title));
    return 0;
}

// What goes in front of a compile command (never a link).
inline string launcher_prefix()
{
    if (strlen(launcher) == 0)
        return "";
    return launcher + " ";
}

// Hands distcc its hosts through the environment of everything the processor runs next.
inline string cmd_distcc_hosts()
{
    if (strlen(distcc_hosts) == 0)
        return "";
    if (on_windows)
        return "set \"DISTCC_HOSTS=" + distcc_hosts + "\"";
    return "export DISTCC_HOSTS='" + distcc_hosts + "'";
}

// Ninja's -j: the number from build.txt, else the cores (times the hosts when distcc sends the
// compiles away).
inline string jobs_option()
{
    int hosts = host_count(distcc_hosts);
    if (build_jobs > 0)
        return "-j " + string(build_jobs);
    if (on_windows)
        return "-j %NUMBER_OF_PROCESSORS%";
    if (launcher_name(launcher) == "distcc" && hosts > 1)
        return "-j $(( $(nproc) * " + string(hosts) + " ))";
    return "-j $(nproc)";
}

// ---- build.ninja ---------------------------------------------------------------------------

// The sources found, and whether any of them is C++.
int source_count;
int cpp_sources;

// Paths in build.ninja are relative to the platform's build folder, where Ninja runs. Every
// path is made of safe names (take_source), so none needs Ninja's escapes; values may hold "$"
// only where Ninja's own variables are meant.
string root = "../../";

inline string ninja_variable(string name, string value)
{
    return name + " = " + value + "\n";
}

inline string ninja_rule(string name, string command, string depfile)
{
    string rule = "rule " + name + "\n  command = " + ninja_command(command) + "\n";
    if (strlen(depfile) > 0)
        rule = rule + "  depfile = " + depfile + "\n  deps = gcc\n";
    return rule;
}

inline string ninja_compile_rule(string name, string compiler_variable, string flags_variable)
{
    return ninja_rule(name, "$" + compiler_variable + " $" + flags_variable + " -I" + root + engine + " -MMD -MF $out.d -c $in -o $out && " + cmd_mark_step(), "$out.d");
}

inline string ninja_link_rule()
{
    // The objects go in a response file: thousands of them pass no command-line limit.
    return ninja_rule("link", "$ld @$out.rsp -o $out $ldflags && " + cmd_mark_step(), "") + "  rspfile = $out.rsp\n  rspfile_content = $in\n";
}

inline string ninja_compile_edge(string path, int kind)
{
    string rule = "cc";
    if (kind == 2)
        rule = "cxx";
    return "build obj/" + path + ".o: " + rule + " " + root + engine + "/" + path + "\n";
}

inline string ninja_file(string platform)
{
    string text = "# Written by the launcher's " + command_title + " before every build; changes are lost.\n";
    text = text + "ninja_required_version = 1.3\n";
    // A launcher goes in front of the compilers, not the linker.
    text = text + ninja_variable("cc", launcher_prefix() + compiler(platform, 0));
    text = text + ninja_variable("cxx", launcher_prefix() + compiler(platform, 1));
    text = text + ninja_variable("ld", compiler(platform, cpp_sources));
    text = text + ninja_variable("cflags", cflags);
    text = text + ninja_variable("cxxflags", cxxflags);
    text = text + ninja_variable("ldflags", joined(ldflags, link_flags(platform)));
    text = text + ninja_compile_rule("cc", "cc", "cflags");
    text = text + ninja_compile_rule("cxx", "cxx", "cxxflags");
    text = text + ninja_link_rule();
    return text + text_of(edges_text) + "build " + target_name(platform) + ": link" + text_of(objects_text) + "\ndefault " + target_name(platform) + "\n";
}

// ---- the sources ---------------------------------------------------------------------------

// 0 for a path whose every part can go into a command (see safe_name), 1 for one inside a
// hidden folder or a hidden file, 2 for any other. One pass, without building the parts: a
// build looks at every path of the engine.
inline int path_check(string path)
{
    int n = strlen(path);
    int part_start = 1;
    int i;
    int c;
    for (i = 0; i < n; i++)
    {
        c = path[i];
        if (c == '/')
        {
            if (part_start)
                return 2;
            part_start = 1;
        }
        else
        {
            if (part_start && c == '.')
                return 1;
            if (safe_char(c) == 0)
                return 2;
            part_start = 0;
        }
    }
    if (part_start)
        return 2;
    return 0;
}

// Keeps one listed path (inside the engine's folder) when it can be built.
inline void take_source(string path)
{
    int kind = source_kind(path);
    int check;
    if (kind == 0)
        return;
    check = path_check(path);
    if (check == 1)
        return;
    if (check == 2)
    {
        say("skipped " + quoted(path) + ": a source path may hold only letters, digits and . _ - (with / between folders)");
        return;
    }
    source_count++;
    if (kind == 2)
        cpp_sources = 1;
    text_add(sources_text, path + "\n");
    text_add(edges_text, ninja_compile_edge(path, kind));
    text_add(objects_text, " obj/" + path + ".o");
}

inline string forward_slashes(string path)
{
    string out = "";
    int i;
    for (i = 0; i < strlen(path); i++)
    {
        if (path[i] == 92)
            out = out + '/';
        else
            out = out + path[i];
    }
    return out;
}

// The sources of a listing made by cmd_list_sources; `cut` characters of every line are not
// part of the path.
inline void sources_from_list(string list, int cut)
{
    string line;
    source_count = 0;
    cpp_sources = 0;
    lines_begin(list);
    while (next_line(cut + 1000))
    {
        line = line_text;
        // cmd.exe lists full paths with backslashes.
        if (on_windows)
            line = forward_slashes(text_from(line, cut));
        if (line == "?")
            say("skipped a source or folder whose name holds a control character such as a line break");
        else if (line_too_long)
            say("skipped a source whose path is longer than 1000 characters");
        else
            take_source(line);
    }
}

// Lists the sources into the text tables above; 0 when the listing itself failed.
inline int list_sources(string folder)
{
    string list_path = folder + "/sources.txt";
    string cwd = "";
    int cut = 0;
    text_begin(sources_text);
    text_begin(edges_text);
    text_begin(objects_text);
    DeleteFile(list_path);
    run_quiet(cmd_list_sources(list_path));
    if (cancelled || fileexist(list_path) == 0)
        return 0;
    if (on_windows)
    {
        LoadStringFromFile(list_path + ".cwd", &cwd);
        cwd = trimmed(cwd);
        // The root of a drive already ends with the separator.
        cut = strlen(cwd) + strlen(engine) + 1;
        if (cwd[strlen(cwd) - 1] != 92)
            cut++;
    }
    sources_from_list(list_path, cut);
    return 1;
}

// ---- building ------------------------------------------------------------------------------

// Runs a command with its output also in the log.
inline int run_logged(string command)
{
    if (cancelled)
        return -1;
    DeleteFile(step_file);
    send(cmd_logged(command, log_file));
    return wait_command(30);
}

// Set by ninja_build() when there was nothing to do.
int up_to_date;

// Builds with Ninja; returns the exit status, 0 also when everything was up to date.
inline int ninja_build(string folder, string platform)
{
    string progress = folder + "/.progress";
    int total;
    int status;
    up_to_date = 0;
    if (SaveStringToFile(folder + "/build.ninja", ninja_file(platform)) == 0)
    {
        say("The file " + folder + "/build.ninja could not be written.");
        return 1;
    }
    log_begin();
    if (run_quiet(cmd_count_steps(folder, folder + "/.steps")) < 0)
        return -1;
    total = number_in(folder + "/.steps");
    if (total == 0)
    {
        up_to_date = 1;
        LastProcessBarValue(100);
        return 0;
    }
    DeleteFile(progress);
    print("$ " + cmd_ninja(folder, jobs_option()));
    watch_progress(progress, total);
    status = run_logged(cmd_ninja(folder, jobs_option()));
    if (status == 0 && progress_done != total)
        LastProcessBarValue(100);
    watch_progress("", 0);
    return status;
}

inline string folder_of(string path)
{
    string folder = "";
    string part = "";
    int i;
    for (i = 0; i < strlen(path); i++)
    {
        if (path[i] == '/')
        {
            folder = folder + part;
            part = "";
        }
        part = part + path[i];
    }
    return folder;
}

// Without Ninja: every source, one after another, then the link; nothing is skipped as
// unchanged. Paths are relative to the launcher's folder.
inline int serial_build(string folder, string platform)
{
    string list = folder + "/serial-sources.txt";
    string path;
    string object;
    string object_folder;
    string last_folder = "";
    string command;
    string label;
    int steps = source_count + 1;
    int done = 0;
    int failed = 0;
    int status;
    log_begin();
    text_begin(rsp_text);
    if (SaveStringToFile(list, text_of(sources_text)) == 0)
        return 1;
    lines_begin(list);
    while (next_line(1000))
    {
        path = line_text;
        object = folder + "/obj/" + path + ".o";
        object_folder = folder_of(object);
        if (source_kind(path) == 2)
            command = launcher_prefix() + compiler(platform, 1) + " " + cxxflags;
        else
            command = launcher_prefix() + compiler(platform, 0) + " " + cflags;
        command = command + " -I" + engine + " -c " + engine + "/" + path + " -o " + object;
        // A new folder is made by the step of its first object.
        if (object_folder != last_folder)
            command = cmd_then(cmd_make_folder(object_folder), command);
        last_folder = object_folder;
        done++;
        label = "[" + string(done) + "/" + string(steps) + "] ";
        print(label + command);
        log_append(label + command);
        status = run_logged(command);
        if (status < 0)
        {
            CloseFile();
            return -1;
        }
        if (status != 0)
            failed++;
        text_add(rsp_text, object + "\n");
        LastProcessBarValue(done * 100 / steps);
    }
    if (failed != 0)
        return 1;
    if (SaveStringToFile(folder + "/link.rsp", text_of(rsp_text)) == 0)
        return 1;
    command = compiler(platform, cpp_sources) + " @" + folder + "/link.rsp -o " + folder + "/" + target_name(platform) + " " + joined(ldflags, link_flags(platform));
    label = "[" + string(steps) + "/" + string(steps) + "] ";
    print(label + command);
    log_append(label + command);
    status = run_logged(command);
    if (status == 0)
        LastProcessBarValue(100);
    return status;
}

// The summary that ends a build, from its log: the result, the numbers of errors and warnings,
// the first error lines and where the whole output is. Returns the first error line.
int summary_lines = 20;

inline string error_line(string line)
{
    // Ninja's steps run in the build folder; from the launcher's folder the paths are shorter.
    if (starts_with(line, root + engine + "/"))
        return text_from(line, strlen(root));
    return line;
}

inline string counted(int n, string thing)
{
    if (n == 1)
        return "1 " + thing;
    return string(n) + " " + thing + "s";
}

// Counts the errors and warnings of the log and keeps the error lines, in the build's processor.
inline void scan_log(string folder)
{
    DeleteFile(folder + "/errors.txt");
    run_quiet(cmd_scan_log(log_file, folder + "/errors.txt", folder + "/.errors", folder + "/.warnings"));
}

inline string summarize(string folder, string result)
{
    string line;
    string first = "";
    int error_count = number_in(folder + "/.errors");
    int warning_count = number_in(folder + "/.warnings");
    int shown = 0;
    if (error_count < 0)
        error_count = 0;
    if (warning_count < 0)
        warning_count = 0;
    log_append(result);
    print("");
    print(result + " (" + counted(error_count, "error") + ", " + counted(warning_count, "warning") + ")");
    lines_begin(folder + "/errors.txt");
    while (shown < summary_lines && next_line(300))
    {
        line = error_line(trimmed(line_text));
        if (strlen(first) == 0)
            first = line;
        print("  " + line);
        shown++;
    }
    CloseFile();
    if (error_count > shown)
        print("  ... and " + string(error_count - shown) + " more");
    print("The whole output is in " + log_file);
    return first;
}

// Builds every C and C++ source under the engine's folder for one platform (`platform`, the
// name of its folder under build/; `key`, its name in build.txt) and links them into one
// program. Returns 1 on success.
inline int build_platform(string title, string platform, string key)
{
    string folder = "build/" + platform;
    string target = folder + "/" + target_name(platform);
    string ndk_found = folder + "/.ndk";
    string first;
    int ninja;
    int ok;
    int status;

    command_title = title;
    log_file = folder + "/build.log";
    text_begin(log_text);
    if (open_shell() == 0)
        return 0;
    say(title + ": building the sources of " + engine + " into " + folder);
    if (pathexist(engine) == 0)
    {
        fail(title + ": there is no " + engine + " folder beside the launcher.\nPut the engine's sources there, or use update lumenquill.");
        close_shell();
        return 0;
    }
    if (run_quiet(cmd_make_folder(folder)) != 0)
    {
        if (cancelled == 0)
            fail(title + ": the folder " + folder + " could not be made.");
        close_shell();
        return 0;
    }

    if (list_sources(folder) == 0)
    {
        if (cancelled == 0)
            fail(title + ": the sources in " + engine + " could not be listed.");
        close_shell();
        return 0;
    }
    if (source_count == 0)
    {
        fail(title + ": there are no C or C++ sources (*.c, *.cpp)\nin the " + engine + " folder.");
        close_shell();
        return 0;
    }
    read_config(key);
    // What build.txt puts in front of the compilers, checked before anything is compiled.
    if (read_launcher(title) == 0)
    {
        close_shell();
        return 0;
    }

    // The toolchain.
    if (platform == "android")
    {
        print("looking for the Android NDK");
        ok = run_quiet(cmd_find_ndk(ndk_found)) == 0;
        if (ok)
        {
            LoadStringFromFile(ndk_found, &ndk_bin);
            ndk_bin = trimmed(ndk_bin);
            if (config_value_ok(ndk_bin) == 0 || has_char(ndk_bin, 34))
            {
                fail(title + ": the NDK's folder may hold only printable ASCII characters\nother than ; & | < > ` $ % and quotes:\n" + ndk_bin);
                close_shell();
                return 0;
            }
        }
    }
    else
    {
        ok = have_tool(compiler(platform, 0));
        if (ok && cpp_sources)
            ok = have_tool(compiler(platform, 1));
    }
    if (ok == 0)
    {
        if (cancelled == 0)
            fail(missing_compiler_text(platform));
        close_shell();
        return 0;
    }

    if (check_launcher(title) == 0)
    {
        close_shell();
        return 0;
    }
    run_quiet(cmd_distcc_hosts());
    ninja = have_tool("ninja");
    say("C flags: " + cflags);
    if (cpp_sources)
        say("C++ flags: " + cxxflags);
    PrintProcessbar();
    if (ninja)
    {
        status = ninja_build(folder, platform);
    }
    else
    {
        say(no_ninja_text());
        status = serial_build(folder, platform);
    }
    if (status < 0 || cancelled)
    {
        log_append(title + ": cancelled");
        close_shell();
        return 0;
    }
    if (up_to_date)
    {
        print(title + ": " + target + " is up to date");
        log_append(title + ": " + target + " is up to date");
        close_shell();
        return 1;
    }
    scan_log(folder);
    // The processor goes first, so that none of its output can come after the summary.
    close_shell_and_wait();
    if (status == 0 && cancelled == 0)
    {
        summarize(folder, title + ": built " + target);
        return 1;
    }
    first = summarize(folder, title + " failed");
    if (strlen(first) > 0)
        MessageBox(title + " failed. The first error:\n" + first + "\nThe whole output is in " + log_file);
    else
        MessageBox(title + " failed. The whole output is in " + log_file);
    return 0;
}

// The exit status of a build command: 0 success, 1 failure.
inline int build_command(string title, string platform, string key)
{
    int ok;
    detect_system();
    ok = build_platform(title, platform, key);
    finish();
    return ok == 0;
}

export int make_windows()
{
    return build_command("make windows", "windows", "windows");
}

export int make_arm_linux()
{
    return build_command("make arm-linux", "arm-linux", "arm-linux");
}

export int make_android()
{
    return build_command("make android", "android", "android");
}

export int make_webassembly()
{
    int ok;
    detect_system();
    ok = build_platform("make webassembly", "web", "webassembly");
    if (ok)
        print("Press run webserver to open build/web in a browser.");
    finish();
    if (ok)
        Webserver();
    return ok == 0;
}

// The web server's port: 8000, or the number in webserver-port.txt beside the launcher.
inline void read_web_port()
{
    string text = "";
    string port;
    int i;
    int c;
    web_port = "8000";
    if (LoadStringFromFile(port_file, &text) == 0)
        return;
    port = first_line(text);
    if (strlen(port) == 0 || strlen(port) > 5)
        return;
    for (i = 0; i < strlen(port); i++)
    {
        c = port[i];
        if (c < '0' || c > '9')
            return;
    }
    if (int(port) > 0 && int(port) < 65536)
        web_port = port;
}

// Serves build/web on this computer only.
export void run_webserver()
{
    string address;
    detect_system();
    command_title = "run webserver";
    read_web_port();
    address = "http://127.0.0.1:" + web_port + "/";
    if (open_shell() == 0)
    {
        finish();
        return;
    }
    print("run webserver: serving build/web");
    if (fileexist("build/web/index.html") == 0)
    {
        fail("There is nothing to serve yet: run make webassembly first.");
        close_shell();
        finish();
        return;
    }
    if (have_tool(web_python()) == 0)
    {
        fail("run webserver needs Python 3 (" + web_python() + ").\nInstall the Debian package python3.");
        close_shell();
        finish();
        return;
    }
    run_quiet(cmd_stop_web_server());
    print("$ " + cmd_start_web_server());
    send(cmd_start_web_server() + "\n");
    if (strlen(cmd_tie_web_server_to_launcher()) > 0)
        send(cmd_tie_web_server_to_launcher() + "\n");
    if (run_quiet(cmd_check_web_server()) != 0)
    {
        fail("The web server did not start (is port " + web_port + " in use?).\nIts messages are in the console.");
        close_shell();
        finish();
        return;
    }
    print("The web server runs at " + address);
    print("Open that address in a browser; make clean stops the server.");
    close_shell();
    finish();
}

// Removes what the builds made, and nothing else: the platforms' folders with their objects,
// logs and Ninja's state. Returns 0 on success, 1 on failure.
export int make_clean()
{
    int ok = 1;
    detect_system();
    command_title = "make clean";
    if (open_shell() == 0)
    {
        finish();
        return 1;
    }
    print("make clean: removing the build folders");
    run_quiet(cmd_stop_web_server());
    if (run_step("$ ", cmd_remove_folders("build/windows build/arm-linux build/android build/web")) != 0)
    {
        ok = 0;
        if (cancelled == 0)
            fail("make clean could not remove every build folder.\nThe messages are in the console.");
    }
    else
    {
        DeleteFile("build/webserver.log");
        print("make clean: done");
    }
    DeleteFile(step_file);
    DeleteFile("build/.out");
    // The build folder itself goes only when nothing else is left in it.
    send(cmd_remove_empty_folder("build") + "\n");
    close_shell_and_wait();
    finish();
    return ok == 0;
}

// Downloads the engine archive from the address in update-url.txt and unpacks it into the
// engine's folder.
export void update_lumenquill()
{
    string text = "";
    string url;
    string path;
    string archive = "lumenquill-update.tar.gz";
    int kind = 1;
    int ok;

    detect_system();
    command_title = "update lumenquill";
    clear();
    print("update lumenquill");
    if (LoadStringFromFile(url_file, &text) == 0)
    {
        fail("There is no update address. Create the text file\n" + url_file + " beside the launcher, holding one line:\nthe address of the engine archive (.tar.gz, .tgz or .zip).");
        finish();
        return;
    }
    url = first_line(text);
    path = address_path(url);
    if (starts_with(url, "http://") == 0 && starts_with(url, "https://") == 0)
    {
        fail("The update address in " + url_file + " must start with\nhttp:// or https://");
        finish();
        return;
    }
    if (ends_with(path, ".zip"))
    {
        kind = 2;
        archive = "lumenquill-update.zip";
    }
    else if (ends_with(path, ".tar.gz") == 0 && ends_with(path, ".tgz") == 0)
    {
        fail("The update address in " + url_file + " must name\na .tar.gz, .tgz or .zip archive.");
        finish();
        return;
    }
    if (MessageBoxYesNo("Download the engine from\n" + url + "\nand unpack it into the " + engine + " folder?") == 0)
    {
        print("update lumenquill: cancelled");
        finish();
        return;
    }
    if (DownloadFile(url, archive) == 0)
    {
        fail("The download failed:\n" + url);
        finish();
        return;
    }

    if (open_shell() == 0)
    {
        finish();
        return;
    }
    print("downloaded " + url);
    if (have_tool(unpack_tool(kind)) == 0)
    {
        fail("update lumenquill needs " + unpack_tool(kind) + " to unpack the archive.\nInstall the Debian package " + unpack_tool(kind) + ".");
        close_shell();
        finish();
        return;
    }
    ok = run_step("$ ", cmd_make_folder(engine)) == 0;
    if (ok)
        ok = run_step("$ ", cmd_unpack(archive, kind)) == 0;
    if (ok == 0)
    {
        // A broken archive would only be downloaded again: it is not kept.
        DeleteFile(archive);
        if (cancelled == 0)
            fail("The archive could not be unpacked into " + engine + ".\nThe messages are in the console.");
        close_shell();
        finish();
        return;
    }
    DeleteFile(archive);
    print("update lumenquill: " + engine + " is up to date.");
    close_shell();
    finish();
}
