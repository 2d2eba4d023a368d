#name "main"
#include "stdlib.h"

// The launcher's build commands. Each button runs the exported function of the same name; the
// helpers are inline, so only the commands are exported. The build commands return 0 when they
// succeed and 1 when they fail, so that `lqscript run` can serve in CI; the buttons ignore it.
//
// All work goes through the command processor: /bin/sh on Linux, cmd.exe on Windows. Every text
// that differs between the two systems is in the section "Command texts" below.
//
// Every build command reads its platform from one table (see platforms_begin). An engine with a
// CMake project (Lumenquill/CMakeLists.txt) is configured with the platform's toolchain and built
// by Ninja. Any other engine is a plain tree: a build lists its sources, reads build.txt, writes
// build/<platform>/build.ninja and lets Ninja run it (parallel, and only what changed); without
// Ninja it compiles one source after another. Either way the whole output goes to
// build/<platform>/build.log, a summary of it ends the command, and the result is the build
// tool's exit status.

#runtime stack 2048

// Set by detect_system() at the start of every command.
int on_windows;

// The engine's folder and the build folder, both beside the launcher.
string engine = "Lumenquill";
// Each command processor leaves the exit status of its commands in a file of its own
// (open_shell names it), so that two builds of one folder never read each other's.
string step_file = "build/.step";
string url_file = "update-url.txt";
string port_file = "webserver-port.txt";
string config_file = "build.txt";
string web_port = "8000";

// The command that runs, for its messages; set when the processor ended under it.
string command_title = "";
int cancelled;

// How many error lines the summary that ends a build shows.
int summary_lines = 20;

// The Android NDK's folder and its compiler folder, once found.
string ndk_root = "";
string ndk_bin = "";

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

// 1 for a C source, 2 for a C++ source (.cpp, .cc, .cxx), 0 for any other file.
inline int source_kind(string name)
{
    if (strlen(name) > 2 && ends_with(name, ".c"))
        return 1;
    if ((strlen(name) > 4 && (ends_with(name, ".cpp") || ends_with(name, ".cxx"))) || (strlen(name) > 3 && ends_with(name, ".cc")))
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

inline string joined(string a, string b)
{
    if (strlen(a) == 0)
        return b;
    if (strlen(b) == 0)
        return a;
    return a + " " + b;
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
int deps_text = 5;    // the files the link reads besides the objects, from the build folder
int assets_text = 6;  // the copy edges of assets.ninja
int now_text = 7;     // the start marks of the compile steps: "N obj/PATH.o" a line
string text_whole[8];
string text_part[8];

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

inline void platforms_begin();

inline void detect_system()
{
    platforms_begin();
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
            out = out + "\\";
        else
            out = out + path[i];
    }
    return out;
}

// ---- Command texts -------------------------------------------------------------------------

inline string shell_word(string text);

// Run once at the start of every processor.
inline string cmd_prelude()
{
    if (on_windows)
        return "@echo off\n";
    return "";
}

// The lines that leave the exit status of the command before them in the step file, once the
// command's own output is all in the pipe. On Linux the status is one short write of the shell's
// own echo, and a status is whole once its line end is there (wait_command); cmd.exe writes it
// under another name and renames it. When it cannot be written (a full disk, a read-only
// folder) the processor says so and ends: nothing waits for a file that never comes.
inline string cmd_store_status()
{
    if (on_windows)
    {
        // %errorlevel% is expanded when a line is read, so it gets a line of its own.
        return "(echo %errorlevel%)>" + native(step_file) + ".tmp\nmove /y " + native(step_file) + ".tmp " + native(step_file) + " >nul || exit 97\n";
    }
    return "{ echo $? >" + step_file + "; } 2>&1 || exit 97\n";
}

// A command followed by the lines that leave its exit status in the step file.
inline string cmd_with_status(string command)
{
    if (on_windows)
        return "(" + command + ") 2>&1\n" + cmd_store_status();
    return "{ " + command + "; } 2>&1\n" + cmd_store_status();
}

// After a pipeline that left the status of its first command in the step file's ".tmp": the
// status goes to the step file once the whole pipeline has ended (with the shell's own read and
// echo, no program started).
inline string cmd_pass_status()
{
    return "{ read lq_status <" + step_file + ".tmp && echo $lq_status >" + step_file + "; } 2>&1 || exit 97\n";
}

// The same, with the command's output also appended to a log file. cmd.exe has no tee: there
// the output is shown when the command has ended.
inline string cmd_logged(string command, string log)
{
    if (on_windows)
        return "(" + command + ") >build\\.out 2>&1\n(echo %errorlevel%)>" + native(step_file) + ".tmp\ntype build\\.out\ntype build\\.out >>" + native(log) + "\nmove /y " + native(step_file) + ".tmp " + native(step_file) + " >nul || exit 97\n";
    return "{ { " + command + "; } 2>&1; echo $? >" + step_file + ".tmp; } | tee -a " + log + "\n" + cmd_pass_status();
}

// Appends one line to a file, whatever it holds, without reading the file.
inline string cmd_append_line(string text, string file)
{
    string out = "";
    int i;
    int c;
    if (on_windows == 0)
        return "printf '%s\\n' " + shell_word(text) + " >>" + file;
    for (i = 0; i < strlen(text); i++)
    {
        c = text[i];
        if (c == 10 || c == 13)
            c = ' ';
        if (c == '%')
            out = out + "%%";
        else if (c == '^' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')')
            out = out + "^" + c;
        else
            out = out + c;
    }
    return "(echo." + out + ")>>" + native(file);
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
        return "if not exist " + shell_word(native(path)) + " mkdir " + shell_word(native(path));
    return "mkdir -p " + shell_word(path);
}

// The same for a folder that is there most of the time: then no program is started.
inline string cmd_ensure_folder(string path)
{
    if (on_windows)
        return cmd_make_folder(path);
    return "[ -d " + shell_word(path) + " ] || " + cmd_make_folder(path);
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
// folder a line after a letter that says what it is, in a stable order: S a source (a regular
// file, or a link to a regular file inside the engine's folder), O a link that leads out of
// that folder, N anything else with a source's name (a link that leads nowhere or loops, a
// FIFO, a device). Hidden folders and a build folder of the engine's own are left out; folder
// links are not followed, so a link that loops cannot hold the build. A folder that cannot be
// read is named in the processor's output and left out. A source or folder whose name holds a
// control character (a line break would split it in the list) is a line "?". cmd.exe lists
// full paths of files, each folder's names in order: sources_from_list() cuts off what comes
// before.
inline string cmd_list_sources(string list)
{
    string names = "\\( -name '*.c' -o -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' \\)";
    if (on_windows)
        return "dir /s /b /a-d /on " + engine + "\\*.c " + engine + "\\*.cpp " + engine + "\\*.cc " + engine + "\\*.cxx >" + native(list) + " 2>nul & cd >" + native(list) + ".cwd";
    return "LC_ALL=C find " + engine + " -mindepth 1 \\( -name '.*' -o -path " + engine + "/build \\) -prune -o -name '*[[:cntrl:]]*' \\( -type d -o " + names + " \\) -prune -exec echo '?' \\; -o " + names + " ! -type d \\( -type f -printf 'S%P\\n' -o -xtype f -exec sh -c 'r=$(cd " + engine + " && pwd -P); for l; do case $(readlink -f -- \"$l\") in \"$r\"/*) k=S;; *) k=O;; esac; printf \"%s%s\\n\" $k \"${l#" + engine + "/}\"; done' sh {} + -o -printf 'N%P\\n' \\) | LC_ALL=C sort -k 1.2 >" + list;
}

// Finds the Android NDK and leaves its folder, one line, in `found`; fails when none is found.
inline string cmd_find_ndk(string found)
{
    if (on_windows)
        return "dir \"%ANDROID_NDK_HOME%\\toolchains\\llvm\\prebuilt\\windows-x86_64\\bin\\clang.exe\" >nul && (echo %ANDROID_NDK_HOME%)>" + native(found);
    return "LQ_NDK=; for d in \"$ANDROID_NDK_HOME\" \"$ANDROID_NDK_ROOT\" \"$ANDROID_NDK\" \"$HOME\"/Android/Sdk/ndk/[0-9]* /usr/lib/android-ndk /opt/android-ndk-[0-9a-z]*; do if [ -n \"$d\" ] && [ -x \"$d/toolchains/llvm/prebuilt/linux-x86_64/bin/clang\" ]; then LQ_NDK=\"$d\"; fi; done; [ -n \"$LQ_NDK\" ] && printf '%s\\n' \"$LQ_NDK\" >" + found;
}

inline string ndk_compiler_folder()
{
    if (on_windows)
        return ndk_root + "\\toolchains\\llvm\\prebuilt\\windows-x86_64\\bin";
    return ndk_root + "/toolchains/llvm/prebuilt/linux-x86_64/bin";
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

// Ninja's dry run: the number of steps a build would run into `count`, and the file `none` made
// only when Ninja itself says there is nothing to do. Its exit status is Ninja's.
inline string cmd_count_steps(string folder, string count, string none)
{
    if (on_windows)
        return "ninja -C " + native(folder) + " -n >" + native(folder) + "\\.dry-run 2>&1 && (find /c \"[\" <" + native(folder) + "\\.dry-run >" + native(count) + " & findstr /b /c:\"ninja: no work to do\" " + native(folder) + "\\.dry-run >nul && echo.>" + native(none) + ")";
    return "ninja -C " + folder + " -n >" + folder + "/.dry-run 2>&1 && awk '/^\\[/ { n++ } /^ninja: no work to do/ { none = 1 } END { print n + 0 >\"" + count + "\"; if (none) print \"\" >\"" + none + "\" }' " + folder + "/.dry-run";
}

// The same in the shell's own words, for the step that runs the build straight after: the
// count goes to `count` only when the dry run succeeded.
inline string cmd_count_steps_here(string folder, string count, string none)
{
    return "ninja -C " + folder + " -n >" + folder + "/.dry-run 2>&1 && { lq_n=0; lq_none=; while IFS= read -r lq_l; do case $lq_l in \"[\"*) lq_n=$((lq_n + 1));; \"ninja: no work to do\"*) lq_none=1;; esac; done <" + folder + "/.dry-run; echo $lq_n >" + count + "; [ -z \"$lq_none\" ] || : >" + none + "; }";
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

// mawk reads a pipe in whole blocks unless it is interactive: the steps would reach the
// console (and the bar) only when the build ends. Other awks have no such option, and need
// none; which one this is, the processor finds out once: with the probe cmd_probe_awk started,
// or else now.
inline string cmd_probe_awk()
{
    return "awk -W interactive 'BEGIN { exit }' </dev/null >/dev/null 2>&1";
}

inline string cmd_start_awk_probe()
{
    if (on_windows)
        return "";
    return cmd_probe_awk() + " & lq_awk_probe=$!\n";
}

inline string cmd_choose_awk()
{
    return "[ -n \"$lq_awk\" ] || { lq_awk=awk; if [ -n \"$lq_awk_probe\" ]; then wait $lq_awk_probe; else " + cmd_probe_awk() + "; fi && lq_awk='awk -W interactive'; }\n";
}

// The same for Ninja, whose "[done/total]" lines mark the steps: each appends a line end to
// `progress`, and the console shows the step as its source file (a link as "link" and its
// program) while the log keeps the whole command. A failed step's command, which Ninja prints
// again after "FAILED:", stays whole in both. `marks` ("" for none) is the folder of the steps'
// start marks (see now_mark), which the filter removes for a failed step, by its output, from the
// list `marks`-map. The file `progress`.diagnostics is made when a line may be an error or a
// warning (any line the log's scan could count): without it the scan has nothing to find. cmd.exe has no filter: there the rules mark their steps themselves
// (cmd_mark_step) and the output is shown when the build has ended.
// `shown` ("" for none) is a plain build's own Ninja command as the console shows it, and `dry`
// the shell's dry run before it (cmd_count_steps_here): in the same step, the build runs and
// `shown` is printed only when the dry run did not make the file `progress`.none.
inline string cmd_logged_marking(string command, string log, string progress, string marks, string shown, string dry)
{
    string awk = "";
    if (on_windows)
        return cmd_logged(command, log);
    awk = awk + "BEGIN { if (marks != \"\") while ((getline l <(marks \"-map\")) > 0) { i = index(l, \" \"); mark[substr(l, i + 1)] = substr(l, 1, i - 1) } } ";
    awk = awk + "/^FAILED: / { k = substr($0, 9); sub(/ +$/, \"\", k); if (k in mark) system(\"rm -f \" marks \"/\" mark[k]) } ";
    awk = awk + "!seen && /[Ee]rror|[Ww]arning|[Uu]ndefined/ { printf \"\" >(progress \".diagnostics\"); seen = 1 } ";
    awk = awk + "function shown(s,   w, i, link) { ";
    awk = awk + "if (match(s, / -c /)) w = substr(s, RSTART + 4); ";
    awk = awk + "else if (match(s, / -o /)) { w = substr(s, RSTART + 4); link = 1 } ";
    awk = awk + "else return s; ";
    awk = awk + "sub(/^ +/, \"\", w); ";
    awk = awk + "if (substr(w, 1, 1) == \"\\047\") { w = substr(w, 2); i = index(w, \"\\047\"); if (i) w = substr(w, 1, i - 1) } ";
    awk = awk + "else { i = index(w, \" \"); if (i) w = substr(w, 1, i - 1) } ";
    awk = awk + "if (index(w, \"../../\") == 1) w = substr(w, 7); ";
    awk = awk + "else if (index(w, ENVIRON[\"PWD\"] \"/\") == 1) w = substr(w, length(ENVIRON[\"PWD\"]) + 2); ";
    awk = awk + "return link ? \"link \" w : w ";
    awk = awk + "} ";
    awk = awk + "/^\\[[0-9]+\\/[0-9]+\\] / { print \"\" >>progress; fflush(progress); i = index($0, \"] \"); $0 = substr($0, 1, i + 1) shown(substr($0, i + 2)) } ";
    awk = awk + "/^ninja: no work to do\\.$/ { next } ";
    awk = awk + "{ print; fflush() } ";
    if (strlen(shown) > 0)
        return cmd_choose_awk() + dry + "\nif [ -f " + progress + ".none ]; then echo 0 >" + step_file + ".tmp; else printf '%s\\n' " + shell_word(shown) + "; { { " + command + "; } 2>&1; echo $? >" + step_file + ".tmp; } | tee -a " + log + " | $lq_awk -v progress=" + progress + " -v marks=" + marks + " '" + awk + "'; fi\n" + cmd_pass_status();
    return cmd_choose_awk() + "{ { " + command + "; } 2>&1; echo $? >" + step_file + ".tmp; } | tee -a " + log + " | $lq_awk -v progress=" + progress + " -v marks=" + marks + " '" + awk + "'\n" + cmd_pass_status();
}

// The launcher's folder, as an absolute path, into `file`.
inline string cmd_current_folder(string file)
{
    if (on_windows)
        return "cd >" + native(file);
    return "pwd >" + file;
}

// Sets a variable of the environment for the command that follows it (the value is a command's
// words already, quoted by shell_word); "" for an empty value.
inline string cmd_environment(string name, string value)
{
    if (strlen(value) == 0)
        return "";
    if (on_windows)
        return "set \"" + name + "=" + value + "\" && ";
    return name + "=" + shell_word(value) + " ";
}

// The executables of a configured CMake build folder, one "file: rule" a line, into `list`.
inline string cmd_list_targets(string folder, string list)
{
    if (on_windows)
        return "ninja -C " + native(folder) + " -t targets all | findstr /c:\"_EXECUTABLE_LINKER__\" >" + native(list);
    return "ninja -C " + folder + " -t targets all >" + list + ".all && { grep '_EXECUTABLE_LINKER__' " + list + ".all >" + list + "; rm -f " + list + ".all; true; }";
}

// The error and warning lines of a log, for the summary: the first error lines into `errors`,
// the first warning lines into `warnings`, the command of the first failed step into `failed`,
// and the numbers of errors and warnings into `error_count` and `warning_count`.
//
// Errors and warnings are the lines of GCC and Clang (`file:line:col: error:`), of the Windows
// tools' form (`file(line): error C2065:`, `main.obj : error LNK2019:`), of the linkers
// (`undefined reference to`, `undefined symbol:`), of emscripten and of CMake. A CMake message
// (`CMake Error at CMakeLists.txt:12 (add_executable):`, its text indented on the next lines)
// becomes one line with the file, inside the engine's folder, its line and the first paragraph
// of its text (and the next line, when that paragraph ends with ":"). The closing line of a
// compiler driver or emcc (`collect2: error: ld returned 1`, `emcc: error: '...wasm-ld ...'
// failed (returned 1)`, Clang's `linker command failed`) only repeats the errors before it: it
// counts only when nothing else did. Ninja names a failed step with `FAILED: outputs` and then
// its command.
inline string cmd_scan_log(string log, string errors, string warnings, string failed, string error_count, string warning_count)
{
    string awk = "";
    if (on_windows)
        return "findstr /l /c:\": error:\" /c:\": fatal error\" /c:\": error C\" /c:\": error LNK\" /c:\": undefined reference to\" /c:\"undefined symbol:\" /c:\"CMake Error\" " + native(log) + " >" + native(errors) + " & findstr /l /c:\": warning:\" /c:\": warning C\" /c:\"CMake Warning\" " + native(log) + " >" + native(warnings) + " & find /c /v \"\" <" + native(errors) + " >" + native(error_count) + " & find /c /v \"\" <" + native(warnings) + " >" + native(warning_count) + " & type nul >" + native(failed);
    awk = awk + "function keep(t, kind) { ";
    awk = awk + "t = substr(t, 1, 1000); ";
    awk = awk + "if (kind == \"e\") { if (kept_e < LIMIT) { print t >errors; kept_e++ } n++ } ";
    awk = awk + "else { if (kept_w < LIMIT) { print t >warns; kept_w++ } warnings++ } ";
    awk = awk + "} ";
    awk = awk + "function flush() { ";
    awk = awk + "if (message != \"\") pending = pending \" \" message; ";
    awk = awk + "keep(pending, kind); ";
    awk = awk + "pending = \"\"; message = \"\"; colon = 0 ";
    awk = awk + "} ";
    awk = awk + "BEGIN { printf \"\" >errors; printf \"\" >warns; printf \"\" >failed } ";
    awk = awk + "{ gsub(\"\\000\", \" \") } ";
    awk = awk + "after_failed { if (!have_failed) { print substr($0, 1, 1000) >failed; have_failed = 1 } after_failed = 0; next } ";
    awk = awk + "pending != \"\" && /^[ \\t]*$/ { if (message != \"\" && !colon) flush(); next } ";
    awk = awk + "pending != \"\" && /^[ \\t]/ { m = $0; sub(/^[ \\t]+/, \"\", m); if (colon) { message = message \" \" m; flush(); next } if (length(message) < 2000) message = message == \"\" ? m : message \" \" m; if (message ~ /:$/) colon = 1; next } ";
    awk = awk + "pending != \"\" { flush() } ";
    awk = awk + "/^FAILED: / { after_failed = 1; next } ";
    awk = awk + "/^CMake [A-Za-z ]*(Error|Warning)/ { ";
    awk = awk + "kind = $0 ~ /^CMake [A-Za-z ]*Error/ ? \"e\" : \"w\"; ";
    awk = awk + "w = $0; ";
    awk = awk + "if (sub(/^CMake [A-Za-z ]*(Error|Warning)( \\([a-z]+\\))? at /, \"\", w)) { ";
    awk = awk + "sub(/ \\([^()]*\\):?$/, \"\", w); sub(/:$/, \"\", w); ";
    awk = awk + "if (w !~ /^\\//) w = src w; ";
    awk = awk + "pending = w (kind == \"e\" ? \": error:\" : \": warning:\") ";
    awk = awk + "} else ";
    awk = awk + "pending = $0; ";
    awk = awk + "next ";
    awk = awk + "} ";
    awk = awk + "/^collect2: error: |^em(cc|\\+\\+)(\\.py)?: error: .* failed \\(returned|^clang(\\+\\+)?(-[0-9.]+)?: error: linker command failed/ { if (wrapper == \"\") wrapper = $0; next } ";
    awk = awk + "/: (fatal )?error( [A-Z]+[0-9]+)?:|: undefined reference to|(^|: )error: undefined symbol:|^Undefined symbols for architecture/ { keep($0, \"e\"); next } ";
    awk = awk + "/: warning( [A-Z]+[0-9]+)?:/ { keep($0, \"w\") } ";
    awk = awk + "END { ";
    awk = awk + "if (pending != \"\") flush(); ";
    awk = awk + "if (n == 0 && wrapper != \"\") keep(wrapper, \"e\"); ";
    awk = awk + "print n + 0 >error_count; print warnings + 0 >warning_count ";
    awk = awk + "} ";
    return "LC_ALL=C awk -v errors=" + errors + " -v warns=" + warnings + " -v failed=" + failed + " -v error_count=" + error_count + " -v warning_count=" + warning_count + " -v LIMIT=" + string(summary_lines) + " -v src=" + engine + "/ '" + awk + "' " + log;
}

// ---- the platforms -------------------------------------------------------------------------

// Every build command reads its platform's facts from this table; a new platform is one entry in
// platforms_begin() and an exported function that calls build_command().
struct Platform
{
    string p_key;         // its name in build.txt ("windows.cflags") and in the title ("make windows")
    string p_folder;      // its folder under build/
    string p_cc;          // the C and C++ compilers (inside the NDK's compiler folder for android)
    string p_cxx;
    string p_target_flag; // put after the compiler in every command
    string p_program;     // what a plain build links, inside the build folder
    string p_link_flags;  // added after ldflags
    string p_missing;     // what to install when the compiler is missing, on Linux and on Windows
    string p_missing_windows;
    string p_toolchain;   // CMake: "" the host's compilers, "emscripten", "ndk", or a file in assets/cmake
    int p_ndk;            // the compilers come from the Android NDK
    int p_linux_host;     // offered on Linux hosts only: it builds for the machine itself
    string p_package;     // what make all names for a platform it skips
};

Platform platforms[8];
int platform_count;
// The platform being built, an index into the table.
int current;

inline void platform_add(string key, string folder, string cc, string cxx, string program, string link_flags, string toolchain)
{
    int p = platform_count;
    platforms[p].p_key = key;
    platforms[p].p_folder = folder;
    platforms[p].p_cc = cc;
    platforms[p].p_cxx = cxx;
    platforms[p].p_target_flag = "";
    platforms[p].p_program = program;
    platforms[p].p_link_flags = link_flags;
    platforms[p].p_missing = "";
    platforms[p].p_missing_windows = "";
    platforms[p].p_toolchain = toolchain;
    platforms[p].p_ndk = 0;
    platforms[p].p_linux_host = 0;
    platforms[p].p_package = "";
    platform_count++;
}

inline void platforms_begin()
{
    int p;
    platform_count = 0;
    platform_add("windows", "windows", "x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-g++", "lumenquill.exe", "-static", "mingw-w64.cmake");
    platforms[0].p_missing = "make windows needs the MinGW-w64 cross compilers.\nInstall the Debian packages gcc-mingw-w64-x86-64 and\ng++-mingw-w64-x86-64:\nsudo apt-get install gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64";
    platforms[0].p_package = "gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64";
    platforms[0].p_missing_windows = "make windows needs MinGW-w64 (x86_64-w64-mingw32-gcc and -g++).\nInstall a MinGW-w64 toolchain and put its bin folder on PATH.";
    platform_add("webassembly", "web", "emcc", "em++", "index.html", "", "emscripten");
    platforms[1].p_missing = "make webassembly needs emscripten (emcc).\nInstall the Debian package emscripten:\nsudo apt-get install emscripten";
    platforms[1].p_package = "emscripten";
    platforms[1].p_missing_windows = "make webassembly needs emscripten (emcc) on PATH.\nInstall the emsdk from https://emscripten.org and activate it.";
    platform_add("android", "android", "clang", "clang++", "lumenquill", "-lm", "ndk");
    platforms[2].p_target_flag = "--target=aarch64-linux-android21";
    platforms[2].p_ndk = 1;
    platforms[2].p_missing = "make android needs the Android NDK. Download it from\nhttps://developer.android.com/ndk/downloads, unpack it and\nset ANDROID_NDK_HOME to its folder before starting the launcher.";
    platforms[2].p_missing_windows = platforms[2].p_missing;
    platforms[2].p_package = "the Android NDK (ANDROID_NDK_HOME)";
    platform_add("arm-linux", "arm-linux", "arm-linux-gnueabihf-gcc", "arm-linux-gnueabihf-g++", "lumenquill", "-lm", "arm-linux-gnueabihf.cmake");
    platforms[3].p_missing = "make arm-linux needs the ARM Linux cross compilers.\nInstall the Debian packages gcc-arm-linux-gnueabihf and\ng++-arm-linux-gnueabihf:\nsudo apt-get install gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf";
    platforms[3].p_package = "gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf";
    platforms[3].p_missing_windows = "make arm-linux needs an ARM Linux cross compiler\n(arm-linux-gnueabihf-gcc and -g++) on PATH.";
    platform_add("linux", "linux", "gcc", "g++", "lumenquill", "-lm", "");
    p = platform_count - 1;
    platforms[p].p_linux_host = 1;
    platforms[p].p_missing = "make linux needs the C and C++ compilers of this machine.\nInstall the Debian packages gcc and g++:\nsudo apt-get install gcc g++";
    platforms[p].p_missing_windows = platforms[p].p_missing;
    platforms[p].p_package = "gcc g++";
}

// The index of the platform with that build.txt name; -1 for none.
inline int platform_of(string key)
{
    int p;
    for (p = 0; p < platform_count; p++)
    {
        if (platforms[p].p_key == key)
            return p;
    }
    return -1;
}

inline string title_of(int p)
{
    return "make " + platforms[p].p_key;
}

// The compiler of the platform being built, for C (cxx 0) or C++ (cxx 1), with its target flag.
inline string compiler(int cxx)
{
    string name = platforms[current].p_cc;
    string separator = "/";
    if (cxx)
        name = platforms[current].p_cxx;
    if (platforms[current].p_ndk)
    {
        if (on_windows)
            separator = "\\";
        name = quoted(ndk_bin + separator + name);
    }
    if (strlen(platforms[current].p_target_flag) > 0)
        return name + " " + platforms[current].p_target_flag;
    return name;
}

inline string missing_compiler_text()
{
    if (on_windows)
        return platforms[current].p_missing_windows;
    return platforms[current].p_missing;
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
    return "if [ -f build/webserver.pid ]; then pid=$(cat build/webserver.pid); case \"$pid\" in ''|*[!0-9]*) ;; *) if grep -q webserver.py /proc/$pid/cmdline 2>/dev/null; then kill $pid; fi;; esac; rm -f build/webserver.pid; fi";
}

// The launcher's own server (assets/webserver.py): only build/web's files, on 127.0.0.1. It
// writes its pid file once it listens, and none when it cannot.
string web_server = "assets/webserver.py";

inline string cmd_start_web_server()
{
    if (on_windows)
        return "start \"\" /b python " + native(web_server) + " --root build\\web --port " + web_port + " --pid-file build\\webserver.pid >build\\webserver.log 2>&1";
    return "python3 " + web_server + " --root build/web --port " + web_port + " --pid-file build/webserver.pid </dev/null >build/webserver.log 2>&1 9>&- &";
}

// Sent right after the server's start, in the same shell ($! is the server, the shell's parent
// the launcher): a watcher that ends the server once the launcher has gone, however it ended,
// and ends itself once the server has (make clean stops it).
inline string cmd_tie_web_server_to_launcher()
{
    if (on_windows)
        return "";
    return "lq_server=$!; lq_launcher=$PPID; (while kill -0 $lq_launcher && kill -0 $lq_server; do sleep 1; done; kill -0 $lq_launcher || kill $lq_server) </dev/null >/dev/null 2>&1 9>&- &";
}

inline string cmd_check_web_server()
{
    if (on_windows)
        return "";
    // Until it listens or has ended, five seconds at most.
    return "i=0; while [ ! -f build/webserver.pid ] && kill -0 $lq_server 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done; [ -f build/webserver.pid ] && kill -0 $(cat build/webserver.pid) 2>/dev/null || { cat build/webserver.log; false; }";
}

inline string web_python()
{
    if (on_windows)
        return "python";
    return "python3";
}

// ---- update lumenquill: command texts ----------------------------------------------------

// An update unpacks into a new folder beside the engine's and swaps it in only when it is
// complete; the engine it replaces stays beside it for one update.
string staging = "Lumenquill.new";
string previous = "Lumenquill.previous";
// The largest engine an update unpacks, in KiB (4 GiB).
int update_limit_kib = 4194304;

// Lists the archive (tar 1: .tar.gz or .tgz; zip 2) into `list`; fails for a damaged or cut one.
inline string cmd_list_archive(string archive, int kind, string list)
{
    if (on_windows)
        return "tar -tvf " + archive + " >" + native(list);
    if (kind == 2)
        return "zipinfo " + archive + " >" + list;
    return "tar --numeric-owner -tvzf " + archive + " >" + list;
}

// Reads a listing: writes "ok KIB FILES" into `verdict` (the KiB the files take unpacked, whole
// blocks of 4 KiB and one for every entry) when every entry is a plain file or folder with a
// relative path that stays inside, else why not. Links, hard links, devices and FIFOs are refused:
// a link unpacked first would let a later entry write where it points.
inline string cmd_check_listing(string list, int kind, string verdict)
{
    string fields = "5";
    string size = "$3";
    string skip = "";
    string file_types = "t == \"-\"";
    if (kind == 2)
    {
        // zipinfo: a header of two lines, "N files, ..." at the end; "?" is a file without Unix
        // attributes.
        fields = "8";
        size = "$4";
        skip = "NR <= 2 || /^[0-9]+ files?, / { next } ";
        file_types = "t == \"-\" || t == \"?\"";
    }
    if (on_windows)
        return "findstr /r /b /c:\"[lhcbp]\" " + native(list) + " >nul && (echo a link, a device or a FIFO)>" + native(verdict) + " || (echo ok 0 1)>" + native(verdict);
    return "LC_ALL=C awk -v out=" + verdict + " 'function no(why) { print why \": \" name >out; bad = 1; exit 1 } " + skip + "{ t = substr($1, 1, 1); name = $0; for (i = 0; i < " + fields + "; i++) sub(/^[^ ]+ +/, \"\", name) } t == \"l\" { no(\"a link\") } t == \"h\" { no(\"a hard link\") } t == \"c\" || t == \"b\" { no(\"a device\") } t == \"p\" { no(\"a FIFO\") } !(" + file_types + " || t == \"d\") { no(\"an entry that is neither a file nor a folder\") } name ~ /^\\// { no(\"an absolute path\") } name ~ /(^|\\/)\\.\\.(\\/|$)/ { no(\"a .. path\") } " + file_types + " { files++; kib += int((" + size + " + 4095) / 4096) * 4 } { kib += 4 } END { if (bad) exit 1; if (files == 0) { print \"holds no files\" >out; exit 1 } printf \"ok %d %d\\n\", kib, files >out }' " + list;
}

// The KiB free where the engine's folder is, into `file`.
inline string cmd_free_space(string file)
{
    if (on_windows)
        return "";
    return "df -Pk . | awk 'NR == 2 { print $4 }' >" + file;
}

// Unpacks into the new, empty folder `staging`: no owners, no set-user-ID or other special
// bits, the user's umask on every mode.
inline string cmd_unpack(string archive, int kind)
{
    if (on_windows)
        return "mkdir " + staging + " && tar -xf " + archive + " -C " + staging;
    if (kind == 2)
        return "umask 022 && mkdir " + staging + " && unzip -q " + archive + " -d " + staging;
    return "umask 022 && mkdir " + staging + " && tar -xzf " + archive + " -C " + staging + " --no-same-owner --no-same-permissions";
}

// The complete new engine takes the place of the old one, which becomes `previous` (the one
// before it goes). When the second rename fails the old engine is put back.
inline string cmd_swap_in(int had_engine)
{
    if (on_windows)
    {
        if (had_engine == 0)
            return "move " + staging + " " + engine + " >nul";
        return "(if exist " + previous + " rmdir /s /q " + previous + ") & move " + engine + " " + previous + " >nul && (move " + staging + " " + engine + " >nul || (move " + previous + " " + engine + " >nul & exit /b 1))";
    }
    if (had_engine == 0)
        return "mv " + staging + " " + engine;
    return "rm -rf " + previous + " && mv " + engine + " " + previous + " && { mv " + staging + " " + engine + " || { mv " + previous + " " + engine + "; false; }; }";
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
    for (i = 0; i < 5000 && cmdisdone() == 0; i++)
        sleep(1);
}

// One command of the launcher at a time in a program folder: the processor holds a lock on
// build/.lock (file descriptor 9, which every command it runs inherits) until it ends, and takes
// it before the first command whose status the script reads. A second command waits for the
// first with a line in the console. cmd.exe has no such lock; there each processor's step file
// of its own keeps two commands apart.
inline string cmd_take_folder_lock()
{
    if (on_windows)
        return "";
    return "exec 9>>build/.lock && if command -v flock >/dev/null 2>&1; then flock -n 9 || { echo " + shell_word(command_title + ": waiting for the other build command in this folder to end (build/.lock)") + "; flock 9; }; fi\n";
}

// A new command processor, with the build folder made and the folder's lock taken; 0 (and a
// message) when none starts.
inline int open_shell()
{
    int i;
    cancelled = 0;
    if (opencmd() == 0)
    {
        fail("The command processor could not be started.");
        return 0;
    }
    step_file = "build/.step-" + string(rand());
    send(cmd_prelude());
    send(cmd_ensure_folder("build") + "\n");
    send(cmd_take_folder_lock());
    // Every step leaves its status in build/, so nothing can run without that folder.
    for (i = 0; i < 5000 && pathexist("build") == 0 && cmdisdone() == 0; i++)
        sleep(1);
    if (pathexist("build") == 0)
    {
        fail("The folder build could not be made beside the launcher.");
        close_shell();
        return 0;
    }
    if (SaveStringToFile(step_file + ".probe", "") == 0)
    {
        fail("The folder build beside the launcher cannot be written\n(it is read-only, or the disk is full).");
        close_shell();
        return 0;
    }
    DeleteFile(step_file + ".probe");
    return 1;
}

// A build that runs all its steps in one command (Ninja) moves the newest progress bar while it
// waits: the file the steps mark, and how many steps there are.
string progress_file = "";
int progress_total;
// Where the number of steps comes from while it is not known yet ("" for nowhere).
string progress_total_file = "";
int progress_done;

inline void watch_progress(string file, int total)
{
    progress_file = file;
    progress_total = total;
    progress_done = 0;
}

// The folder of the running compile steps' start marks (see now_mark), "" for none, and the
// files last said to compile now.
string now_marks = "";
string now_shown = "";

inline string text_from(string text, int from);

// Says which sources compile now, in a line "compiling now: A B" that the window's status line
// takes (the console does not show it), whenever that changes.
inline void show_now()
{
    string names = "";
    string name;
    string source;
    int count;
    int i;
    if (strlen(now_marks) == 0)
        return;
    count = DirectoryFileCount(now_marks);
    for (i = 0; i < count && i < 64; i++)
    {
        name = DirectoryFileName(now_marks, i);
        source = "";
        if (strlen(name) > 0 && LoadStringFromFile(now_marks + "/" + name, &source))
        {
            // The source as the step names it, from the build folder (two folders down).
            source = first_line(source);
            if (starts_with(source, "../../"))
                source = text_from(source, 6);
            names = joined(names, source);
        }
    }
    if (names == now_shown)
        return;
    now_shown = names;
    print("compiling now: " + names);
}

inline int number_in(string path);

inline void show_progress()
{
    int done;
    if (strlen(progress_file) == 0)
        return;
    if (progress_total <= 0 && strlen(progress_total_file) > 0)
        progress_total = number_in(progress_total_file);
    if (progress_total <= 0)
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

// The console reads the processor's output once a frame, and by the time a command's status is
// there all its output is in the pipe: a few milliseconds let the frames print its last lines
// before what the script prints next.
int output_settle = 3;

// Waits for the command text just sent and returns its exit status; -1, with "cancelled" in the
// console, when the processor ended first (Escape ends it, and everything it started). `settle`
// milliseconds more let the command's last output reach the console before what comes next.
inline int wait_command(int settle)
{
    string status = "";
    string line;
    int pause = 1;
    int waited = 0;
    int next_now = 100;
    while (1)
    {
        // A status is whole once its line end is there.
        if (fileexist(step_file) && LoadStringFromFile(step_file, &status) && ends_with(status, "\n"))
            break;
        if (cmdisdone())
        {
            cancelled = 1;
            // A processor that cannot leave a status behind ends itself.
            if (SaveStringToFile(step_file + ".probe", "") == 0)
                fail(command_title + " failed: the folder build cannot be written\n(it is read-only, or the disk is full).");
            else
                print(command_title + ": cancelled");
            DeleteFile(step_file + ".probe");
            return -1;
        }
        show_progress();
        // What compiles now, about ten times a second.
        if (waited >= next_now)
        {
            show_now();
            next_now = next_now + 100;
        }
        // Most commands end within milliseconds, a build of a few files within a few hundred:
        // 1 ms pauses for the first 250 ms, then they grow to 4 ms.
        sleep(pause);
        waited = waited + pause;
        if (waited >= 250)
        {
            if (pause < 4)
                pause++;
        }
    }
    show_progress();
    if (settle > 0)
        sleep(settle);
    DeleteFile(step_file);
    DeleteFile(step_file + ".tmp");
    line = trimmed(status);
    // Only a whole number is a status; anything else is a command that did not succeed.
    if (strlen(line) == 0 || strlen(line) > 9 || line[0] < '0' || line[0] > '9')
        return 1;
    return int(line);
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
    return run_command(command, output_settle);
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

// Writes `text` to a file unless the file holds it already: a write is a synced replace that
// costs milliseconds, and most builds leave these small files as they were. 1 when the file
// holds the text afterwards.
inline int keep_or_save(string path, string text)
{
    string old = "";
    if (LoadStringFromFile(path, &old))
    {
        if (old == text)
            return 1;
    }
    else if (strlen(text) == 0)
    {
        // An empty file reads as nothing.
        if (fileexist(path))
            return 1;
    }
    return SaveStringToFile(path, text);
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

// Set when a line could not be added to the log: the build then fails, as any failed write does.
int log_failed;

inline int log_begin()
{
    log_failed = 0;
    if (SaveStringToFile(log_file, text_of(log_text)))
        return 1;
    say("The log " + log_file + " could not be written.");
    log_failed = 1;
    return 0;
}

// The processor appends the line: the log, however long, is never read into the script.
inline void log_append(string text)
{
    if (run_quiet(cmd_append_line(text, log_file)) != 0)
        log_failed = 1;
}

// The same for the last line, in the processor's last step: it ends straight after, and the
// script waits for both at once (see close_shell_and_wait).
inline void log_append_and_close(string text)
{
    int i;
    if (cancelled)
    {
        log_failed = 1;
        close_shell_and_wait();
        return;
    }
    DeleteFile(step_file);
    send(cmd_with_status(cmd_append_line(text, log_file)));
    close_shell();
    if (wait_command(0) != 0)
        log_failed = 1;
    for (i = 0; i < 5000 && cmdisdone() == 0; i++)
        sleep(1);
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

// build.txt beside the launcher describes the builds, one "key = value" a line. Every key may
// also be written for one platform ("windows.cflags"): the flag and list keys add the platform's
// value after the general one, the others take the platform's value in place of the general one.
// Lines of other platforms are not read for this build.
int key_cflags = 0;
int key_cxxflags = 1;
int key_ldflags = 2;
int key_include = 3;
int key_define = 4;
int key_exclude = 5;
int key_cmake = 6;
int key_program = 7;
int key_config = 8;
int key_launcher = 9;
int key_hosts = 10;
int key_jobs = 11;
int key_scale = 12;  // the launcher's own: builds do not use it
int key_editor = 13; // the launcher's own too: the command that opens a file at a line
int key_device = 14; // arm-linux.device: where run arm-linux runs the program
int key_assets = 15; // a folder inside the engine's, copied beside the program
int key_count = 16;
string key_names[16];
// The value and line (0: not there) of every key, written for all platforms and for this one.
string common_value[16];
int common_line[16];
string own_value[16];
int own_line[16];

int config_limit = 65536;
int config_line_limit = 1000;

// The first value of build.txt that stops the build, with its line (0: none).
int problem_line;
string problem_value;
string problem_why;

// The settings of this build, as read_config() leaves them.
string cflags = "";
string cxxflags = "";
string ldflags = "";
string user_cflags = ""; // only what build.txt says: CMake brings its own defaults
string user_cxxflags = "";
string user_ldflags = "";
string include_words = "";
string define_words = "";
string exclude_words = "";
string cmake_words = "";
string program_setting = "";
string assets_setting = ""; // the assets folder inside the engine's, "" for none
string device_setting = ""; // arm-linux.device as written
int device_line;
int program_line;
int debug_build;

// The launcher settings as build.txt wrote them, with their lines (0: not there); read_launcher
// checks them.
string common_launcher;
int common_launcher_line;
string own_launcher;
int own_launcher_line;
string hosts_setting;
int hosts_line;
string jobs_setting;
int jobs_line;

inline void keys_begin()
{
    key_names[key_cflags] = "cflags";
    key_names[key_cxxflags] = "cxxflags";
    key_names[key_ldflags] = "ldflags";
    key_names[key_include] = "include";
    key_names[key_define] = "define";
    key_names[key_exclude] = "exclude";
    key_names[key_cmake] = "cmake";
    key_names[key_program] = "program";
    key_names[key_config] = "config";
    key_names[key_launcher] = "launcher";
    key_names[key_hosts] = "distcc_hosts";
    key_names[key_jobs] = "jobs";
    key_names[key_scale] = "scale";
    key_names[key_editor] = "editor";
    key_names[key_device] = "device";
    key_names[key_assets] = "assets";
}

inline int key_of(string name)
{
    int k;
    for (k = 0; k < key_count; k++)
    {
        if (key_names[k] == name)
            return k;
    }
    return -1;
}

// A value may not chain or substitute commands, on either system.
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
    return platform_of(key) >= 0;
}

// ---- words ---------------------------------------------------------------------------------

// A value is split into words as a shell splits it: blanks separate, quotes group ('a b' and
// "a b" are one word), a backslash keeps the next character (not on Windows, where it separates
// folders). Each word then reaches the tool as one argument, quoted by shell_word(). The words
// are returned one a line; words_problem says why a value cannot be split ("" when it can).
string words_problem = "";

inline string split_words(string value)
{
    string out = "";
    string word = "";
    int in_word = 0;
    int quote = 0;
    int n = strlen(value);
    int i;
    int c;
    words_problem = "";
    for (i = 0; i < n; i++)
    {
        c = value[i];
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            else if (c == 92 && quote == 34 && on_windows == 0 && (value[i + 1] == 34 || value[i + 1] == 92))
            {
                i++;
                word = word + value[i];
            }
            else
                word = word + c;
        }
        else if (c == ' ' || c == 9)
        {
            if (in_word)
                out = out + word + "\n";
            word = "";
            in_word = 0;
        }
        else if (c == 39 || c == 34)
        {
            quote = c;
            in_word = 1;
        }
        else if (c == 92 && on_windows == 0)
        {
            if (i + 1 >= n)
                words_problem = "a \\ ends the value";
            else
            {
                i++;
                word = word + value[i];
                in_word = 1;
            }
        }
        else
        {
            word = word + c;
            in_word = 1;
        }
    }
    if (quote != 0)
        words_problem = "a quote (" + quote + ") is not closed";
    if (in_word)
        out = out + word + "\n";
    return out;
}

// Walks a list of split_words(): next_word() leaves each in `word`, 0 after the last.
string words_left = "";
string word = "";

inline void words_begin(string list)
{
    words_left = list;
}

inline int next_word()
{
    int at = find_text(words_left, "\n");
    if (at < 0)
        return 0;
    word = text_range(words_left, 0, at - 1);
    words_left = text_from(words_left, at + 1);
    return 1;
}

// Characters a shell and Ninja read as themselves.
inline int plain_word_char(int c)
{
    if (safe_char(c))
        return 1;
    return c == '+' || c == '/' || c == '=' || c == ',' || c == ':' || c == '@';
}

// One word as one argument of a command, whatever it holds (build.txt values never hold "$",
// which Ninja would read).
inline string shell_word(string text)
{
    string out = "";
    int plain = strlen(text) > 0;
    int i;
    int c;
    for (i = 0; i < strlen(text); i++)
    {
        if (plain_word_char(text[i]) == 0 && (on_windows == 0 || text[i] != 92))
            plain = 0;
    }
    if (plain)
        return text;
    for (i = 0; i < strlen(text); i++)
    {
        c = text[i];
        if (on_windows && c == 34)
            out = out + 92 + c;
        else if (on_windows == 0 && c == 39)
            out = out + "'\\''";
        else
            out = out + c;
    }
    if (on_windows)
        return "\"" + out + "\"";
    return "'" + out + "'";
}

// A path as build.txt means it: relative to the launcher's folder. `base` leads from where the
// command runs to that folder ("" when it runs there).
inline string rebased(string path, string base)
{
    if (strlen(base) == 0 || strlen(path) == 0)
        return path;
    if (path[0] == '/' || path[0] == 92 || path[0] == '~' || path[0] == '=' || path[1] == ':')
        return path;
    return base + path;
}

// Options whose next word is a path, and options whose next word is something else.
inline int takes_path(string option)
{
    return option == "-I" || option == "-L" || option == "-isystem" || option == "-iquote" || option == "-idirafter" || option == "-include" || option == "-imacros" || option == "-MF" || option == "-T";
}

inline int takes_other(string option)
{
    return option == "-x" || option == "-Xlinker" || option == "-Xassembler" || option == "-Xpreprocessor" || option == "-framework" || option == "-arch" || option == "-target" || option == "-MT" || option == "-MQ" || option == "-u" || option == "-e";
}

// emscripten's options that name a file the link reads (the page's shell file, scripts) or a
// file or folder it packs into the page (1), and of those the ones that pack (2); 0 for others.
inline int web_input_option(string option)
{
    if (option == "--preload-file" || option == "--embed-file")
        return 2;
    if (option == "--shell-file" || option == "--pre-js" || option == "--post-js" || option == "--js-library")
        return 1;
    return 0;
}

// The option of a word "--shell-file=page.html" ("" for a word without "="), and its value.
inline string option_before_equals(string w)
{
    int at = find_text(w, "=");
    if (at < 0 || starts_with(w, "--") == 0)
        return "";
    return text_range(w, 0, at - 1);
}

// A packed path rebased: "data@/data" keeps its place in the page's files, and a relative path
// without one gets the place it names from the launcher's folder.
inline string rebased_packed(string path, string base)
{
    int at = find_text(path, "@");
    if (at > 0)
        return rebased(text_range(path, 0, at - 1), base) + text_from(path, at);
    if (strlen(base) == 0 || rebased(path, base) == path)
        return path;
    return rebased(path, base) + "@/" + path;
}

// A file named on its own, such as libs/libfoo.a.
inline int looks_like_file(string text)
{
    return has_char(text, '/') || ends_with(text, ".a") || ends_with(text, ".o") || ends_with(text, ".so") || ends_with(text, ".lib") || ends_with(text, ".obj") || ends_with(text, ".ld");
}

// Flags as words for a command, their relative paths rebased (see rebased()).
inline string command_flags(string flags, string base)
{
    string out = "";
    string w;
    int next_is = 0; // 1: the next word is a path, 2: it is something else, 3: a packed path
    words_begin(split_words(flags));
    while (next_word())
    {
        w = word;
        if (next_is == 1)
            w = rebased(w, base);
        else if (next_is == 2)
            w = w;
        else if (next_is == 3)
            w = rebased_packed(w, base);
        else if (web_input_option(option_before_equals(w)) == 1)
            w = option_before_equals(w) + "=" + rebased(text_from(w, find_text(w, "=") + 1), base);
        else if (web_input_option(option_before_equals(w)) == 2)
            w = option_before_equals(w) + "=" + rebased_packed(text_from(w, find_text(w, "=") + 1), base);
        else if (strlen(w) > 2 && (starts_with(w, "-I") || starts_with(w, "-L")))
            w = text_range(w, 0, 1) + rebased(text_from(w, 2), base);
        else if (strlen(w) > 8 && starts_with(w, "-isystem"))
            w = "-isystem" + rebased(text_from(w, 8), base);
        else if (w[0] != '-' && looks_like_file(w))
            w = rebased(w, base);
        next_is = 0;
        if (takes_path(word))
            next_is = 1;
        if (takes_other(word))
            next_is = 2;
        if (web_input_option(word) == 1)
            next_is = 1;
        if (web_input_option(word) == 2)
            next_is = 3;
        out = joined(out, shell_word(w));
    }
    return out;
}

// ---- checking values ----------------------------------------------------------------------

// "" for a folder or pattern (glob 1: "*" and "?" allowed) inside the engine's folder, or why not.
inline string check_inside(string path, int glob)
{
    int n = strlen(path);
    int start = 0;
    int i;
    int c;
    if (n == 0)
        return "an empty path";
    if (n > 500)
        return "a path longer than 500 characters";
    if (path[0] == '/' || has_char(path, 92) || path[1] == ':')
        return "paths here are inside the " + engine + " folder: write them relative to it, with / between folders";
    for (i = 0; i <= n; i++)
    {
        c = path[i];
        if (i == n || c == '/')
        {
            if (i == start && i != n)
                return "an empty folder name (//)";
            if (i - start == 2 && path[start] == '.' && path[start + 1] == '.')
                return ".. would leave the " + engine + " folder";
            start = i + 1;
        }
        else if (safe_char(c) == 0 && (glob == 0 || (c != '*' && c != '?')))
        {
            if (glob)
                return "a pattern may hold only letters, digits, . _ - * ? and / between folders";
            return "a folder may hold only letters, digits, . _ - and / between folders";
        }
    }
    return "";
}

inline int identifier_char(int c, int first)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
        return 1;
    return first == 0 && c >= '0' && c <= '9';
}

// The words of a define value are NAME or NAME=VALUE.
inline string check_define(string text)
{
    int i;
    for (i = 0; i < strlen(text) && text[i] != '='; i++)
    {
        if (identifier_char(text[i], i == 0) == 0)
            return "a define is NAME or NAME=VALUE, the name made of letters, digits and _";
    }
    if (i == 0)
        return "a define is NAME or NAME=VALUE, the name made of letters, digits and _";
    return "";
}

// The words of a cmake value are -DNAME=VALUE or -DNAME:TYPE=VALUE: cache entries, never an
// option that runs a script of its own (-P, -C).
inline string check_cmake_option(string text)
{
    int i;
    int c;
    string why = "each word of a cmake value is -DNAME=VALUE or -DNAME:TYPE=VALUE";
    if (strlen(text) < 4 || starts_with(text, "-D") == 0 || has_char(text, '=') == 0)
        return why;
    for (i = 2; i < strlen(text) && text[i] != '=' && text[i] != ':'; i++)
    {
        c = text[i];
        if (identifier_char(c, 0) == 0 && c != '.' && c != '-' && c != '+')
            return why;
    }
    if (i == 2)
        return why;
    return "";
}

inline string name_of(string path);
inline string parent_of(string path);

// "" when the value of key `k` can be used, or why not.
inline string check_value(int k, string value)
{
    string why = "";
    int count = 0;
    words_begin(split_words(value));
    if (strlen(words_problem) > 0)
        return words_problem;
    while (next_word() && strlen(why) == 0)
    {
        count++;
        if (k == key_include)
        {
            why = check_inside(word, 0);
            if (strlen(why) == 0 && pathexist(engine + "/" + word) == 0)
                why = "there is no folder " + engine + "/" + word;
        }
        if (k == key_exclude)
            why = check_inside(word, 1);
        if (k == key_define)
            why = check_define(word);
        if (k == key_cmake)
            why = check_cmake_option(word);
        if (k == key_program && (safe_name(word) == 0 || strlen(word) > 200))
            why = "program names one executable target: letters, digits and . _ -";
        if (k == key_config && word != "release" && word != "debug")
            why = "config is release or debug";
        if (k == key_assets)
        {
            why = check_inside(word, 0);
            if (strlen(why) == 0 && (name_of(word) == "" || name_of(word) == "."))
                why = "assets names a folder inside the " + engine + " folder, such as assets = data";
            if (strlen(why) == 0 && pathexist(engine + "/" + word) == 0)
                why = "there is no folder " + engine + "/" + word;
        }
    }
    if (strlen(why) == 0 && count > 1 && (k == key_program || k == key_config || k == key_assets))
        why = key_names[k] + " takes one word";
    return why;
}

inline void config_skip(int number, string why)
{
    say(config_file + " line " + string(number) + " skipped: " + why);
}

inline void config_stop(int number, string value, string why)
{
    if (problem_line > 0)
        return;
    problem_line = number;
    problem_value = value;
    problem_why = why;
}

inline void config_line(string line, int number, int too_long, string key)
{
    string text = trimmed(line);
    string name = "";
    string whole;
    string prefix = "";
    string value;
    string why;
    int k;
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
    whole = name;
    value = trimmed(text_from(text, i + 1));
    // "arm-linux.cflags": the platform, then the key.
    for (i = 0; i < strlen(name) && name[i] != '.'; i++)
        prefix = prefix + name[i];
    if (i < strlen(name))
    {
        name = text_from(name, i + 1);
        if (is_platform_key(prefix) == 0)
            name = "";
    }
    else
        prefix = "";
    k = key_of(name);
    if (k < 0)
    {
        if (safe_name(whole))
            config_skip(number, "there is no key " + quoted(whole));
        else
            config_skip(number, "there is no such key");
        return;
    }
    // Another platform's line is fine, and not for this build.
    if (strlen(prefix) > 0 && prefix != key)
        return;
    // The values that say what is built are checked here; the launcher's (and the device, which
    // only run arm-linux uses) where they are used.
    if (k < key_launcher || k == key_assets)
    {
        why = "";
        if (config_value_ok(value) == 0)
            why = "a value may hold only printable ASCII characters other than ; & | < > ` $ %";
        else
        {
            split_words(value);
            why = words_problem;
        }
        if (k > key_ldflags && strlen(why) == 0)
            why = check_value(k, value);
        if (strlen(why) > 0)
        {
            // A faulty flag line is skipped; the other keys say what is built, and a build
            // without them is not the build that was asked for.
            if (k <= key_ldflags)
                config_skip(number, why);
            else
                config_stop(number, value, why);
            return;
        }
    }
    if (strlen(prefix) > 0)
    {
        own_value[k] = value;
        own_line[k] = number;
    }
    else
    {
        common_value[k] = value;
        common_line[k] = number;
    }
}

// A flag or list key: the general value (or the default), then the platform's.
inline string added_value(int k, string default_value)
{
    string value = default_value;
    if (common_line[k] > 0)
        value = common_value[k];
    return joined(value, own_value[k]);
}

// A key the platform's value replaces.
inline string replaced_value(int k)
{
    if (own_line[k] > 0)
        return own_value[k];
    return common_value[k];
}

inline int replaced_line(int k)
{
    if (own_line[k] > 0)
        return own_line[k];
    return common_line[k];
}

// Reads build.txt for the platform `key`; the defaults stand where it says nothing.
inline void read_config(string key)
{
    int number = 1;
    int k;
    keys_begin();
    for (k = 0; k < key_count; k++)
    {
        common_value[k] = "";
        common_line[k] = 0;
        own_value[k] = "";
        own_line[k] = 0;
    }
    problem_line = 0;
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
    cflags = added_value(key_cflags, "-O2 -Wall");
    cxxflags = added_value(key_cxxflags, "-O2 -Wall");
    ldflags = added_value(key_ldflags, "");
    user_cflags = added_value(key_cflags, "");
    user_cxxflags = added_value(key_cxxflags, "");
    user_ldflags = added_value(key_ldflags, "");
    include_words = added_value(key_include, "");
    define_words = added_value(key_define, "");
    exclude_words = added_value(key_exclude, "");
    cmake_words = added_value(key_cmake, "");
    program_setting = trimmed(replaced_value(key_program));
    program_line = replaced_line(key_program);
    debug_build = trimmed(replaced_value(key_config)) == "debug";
    // A debug build: no optimisation, debug information, whatever the flags say before.
    if (debug_build)
    {
        cflags = joined(cflags, "-O0 -g");
        cxxflags = joined(cxxflags, "-O0 -g");
    }
    common_launcher = common_value[key_launcher];
    common_launcher_line = common_line[key_launcher];
    own_launcher = own_value[key_launcher];
    own_launcher_line = own_line[key_launcher];
    hosts_setting = replaced_value(key_hosts);
    hosts_line = replaced_line(key_hosts);
    jobs_setting = replaced_value(key_jobs);
    jobs_line = replaced_line(key_jobs);
    assets_setting = trimmed(replaced_value(key_assets));
    device_setting = trimmed(replaced_value(key_device));
    device_line = replaced_line(key_device);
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

// The launcher as a command run where `base` leads to the launcher's folder from: a path in
// build.txt means a program inside that folder.
inline string launcher_command(string base)
{
    if (launcher_is_path(launcher))
        return rebased(launcher, base);
    return launcher;
}

// What goes in front of a compile command (never a link).
inline string launcher_prefix(string base)
{
    if (strlen(launcher) == 0)
        return "";
    return launcher_command(base) + " ";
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
// compiles away), at most 1024 as in build.txt.
inline string jobs_option()
{
    int hosts = host_count(distcc_hosts);
    if (build_jobs > 0)
        return "-j " + string(build_jobs);
    if (on_windows)
        return "-j %NUMBER_OF_PROCESSORS%";
    if (launcher_name(launcher) == "distcc" && hosts > 1)
    {
        if (hosts > 1024)
            hosts = 1024;
        return "-j $(( (lq_jobs = $(nproc) * " + string(hosts) + ") > 1024 ? 1024 : lq_jobs ))";
    }
    return "-j $(( (lq_jobs = $(nproc)) > 1024 ? 1024 : lq_jobs ))";
}

// ---- build.ninja ---------------------------------------------------------------------------

// The sources found, and whether any of them is C++.
int source_count;
int cpp_sources;

// Paths in build.ninja are relative to the platform's build folder, where Ninja runs. Every
// path is made of safe names (take_source), so none needs Ninja's escapes; values never hold "$"
// (config_value_ok), so "$" is only where Ninja's own variables are meant.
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

// On Windows every step marks itself (see cmd_logged_marking); on Linux Ninja's output does.
inline string rule_mark()
{
    if (on_windows)
        return " && " + cmd_mark_step();
    return "";
}

// What compiles now, on Linux: Ninja writes each compile step's response file, running/N holding
// the source, when it starts the step and removes it when the step succeeds (the console filter
// removes a failed step's, see cmd_logged_marking), so the files in build/<platform>/running are
// the steps that run. The command itself stays the compiler's alone. N is the step's number in
// build.ninja. (The folder is not hidden: the script's folder functions skip hidden folders.)
string now_folder = "running";

inline string now_variable()
{
    if (on_windows)
        return "";
    return "  now = " + string(source_count) + "\n";
}

inline string now_mark()
{
    if (on_windows)
        return "";
    return "  rspfile = " + now_folder + "/$now\n  rspfile_content = $in\n";
}

inline string ninja_compile_rule(string name, string compiler_variable, string flags_variable)
{
    return ninja_rule(name, "$" + compiler_variable + " $" + flags_variable + " $engine_flags -MMD -MF $out.d -c $in -o $out" + rule_mark(), "$out.d") + now_mark();
}

inline string ninja_link_rule()
{
    // The objects go in a response file: thousands of them pass no command-line limit.
    return ninja_rule("link", "$ld @$out.rsp -o $out $ldflags" + rule_mark(), "") + "  rspfile = $out.rsp\n  rspfile_content = $in\n";
}

inline string ninja_path(string path);

inline string ninja_compile_edge(string path, int kind)
{
    string rule = "cc";
    string escaped = ninja_path(path);
    if (kind == 2)
        rule = "cxx";
    return "build obj/" + escaped + ".o: " + rule + " " + root + engine + "/" + escaped + "\n" + now_variable();
}

// The engine's folder and the include folders of build.txt on the include path, and its
// defines; `base` leads from where the compiler runs to the launcher's folder.
inline string engine_flags(string base)
{
    string flags = "-I" + base + engine;
    words_begin(split_words(include_words));
    while (next_word())
        flags = flags + " -I" + shell_word(base + engine + "/" + word);
    words_begin(split_words(define_words));
    while (next_word())
        flags = flags + " " + shell_word("-D" + word);
    return flags;
}

inline string link_command_flags(string base)
{
    return joined(command_flags(ldflags, base), platforms[current].p_link_flags);
}

// The web build's flag that packs the assets folder into the page, as /NAME, for a link that runs
// where `base` leads to the launcher's folder from; "" for none (or another platform).
inline string assets_preload(string base)
{
    if (platforms[current].p_key != "webassembly" || strlen(assets_setting) == 0)
        return "";
    return "--preload-file " + shell_word(base + engine + "/" + assets_setting + "@/" + name_of(assets_setting));
}

inline string ninja_file()
{
    string text = "# Written by the launcher's " + command_title + " before every build; changes are lost.\n";
    string program = platforms[current].p_program;
    text = text + "ninja_required_version = 1.3\n";
    // A launcher goes in front of the compilers, not the linker.
    text = text + ninja_variable("cc", launcher_prefix(root) + compiler(0));
    text = text + ninja_variable("cxx", launcher_prefix(root) + compiler(1));
    text = text + ninja_variable("ld", compiler(cpp_sources));
    text = text + ninja_variable("cflags", command_flags(cflags, root));
    text = text + ninja_variable("cxxflags", command_flags(cxxflags, root));
    text = text + ninja_variable("engine_flags", engine_flags(root));
    text = text + ninja_variable("ldflags", joined(link_command_flags(root), assets_preload(root)));
    text = text + ninja_compile_rule("cc", "cc", "cflags");
    text = text + ninja_compile_rule("cxx", "cxx", "cxxflags");
    text = text + ninja_link_rule();
    // The files the link reads besides the objects are its implicit inputs: a change to one
    // links again.
    string deps = text_of(deps_text);
    if (strlen(deps) > 0)
        deps = " |" + deps;
    return text + text_of(edges_text) + "build " + program + ": link" + text_of(objects_text) + deps + "\ndefault " + program + "\n";
}

// ---- the sources ---------------------------------------------------------------------------

// Whether a character of a source's path can go into the build's commands: on Linux any but a
// control character, "\\" (the paths are quoted for the shell and escaped for Ninja; the
// compilers read a backslash in a response file as an escape, even inside quotes) and "|" (Ninja
// ends a path there and has no escape for it), on Windows the
// characters of safe_name and spaces (cmd.exe reads its input in another code page, and reads
// % and ^ even inside quotes).
inline int source_path_char(int c)
{
    if (on_windows)
        return safe_char(c) || c == ' ';
    return c < 0 || (c >= 32 && c != 127 && c != 92 && c != '|');
}

inline string source_path_rule()
{
    if (on_windows)
        return "a source path may hold only letters, digits, spaces and . _ - (with / between folders)";
    return "a source path may not hold control characters, \\ or |";
}

// A path as build.ninja writes it: "$", " " and ":" escaped.
inline string ninja_path(string path)
{
    string out = "";
    int i;
    int c;
    if (find_text(path, "$") < 0 && find_text(path, " ") < 0 && find_text(path, ":") < 0)
        return path;
    for (i = 0; i < strlen(path); i++)
    {
        c = path[i];
        if (c == '$' || c == ' ' || c == ':')
            out = out + "$";
        out = out + c;
    }
    return out;
}

// 0 for a path whose every part can go into a command (see source_path_char), 1 for one inside
// a hidden folder or a hidden file, 2 for any other. One pass, without building the parts: a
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
            if (source_path_char(c) == 0)
                return 2;
            part_start = 0;
        }
    }
    if (part_start)
        return 2;
    return 0;
}

// exclude = PATTERN ...: sources left out. A pattern is a path inside the engine's folder; "*"
// and "?" match within one folder name, "**" any number of folders. A pattern that matches a
// folder leaves out everything in it.
int exclude_limit = 64;
string exclude_patterns[64];
int exclude_hits[64];
int exclude_count;

// Whether the pattern from index `pi` on matches the path from index `si` on.
inline int glob_at(string pattern, int pi, string path, int si)
{
    int np = strlen(pattern);
    int ns = strlen(path);
    int k;
    int c;
    while (pi < np)
    {
        c = pattern[pi];
        if (c == '*')
        {
            if (pattern[pi + 1] == '*')
            {
                pi = pi + 2;
                // "**/" also stands for no folder at all.
                if (pattern[pi] == '/')
                {
                    if (glob_at(pattern, pi + 1, path, si))
                        return 1;
                }
                for (k = si; k <= ns; k++)
                {
                    if (glob_at(pattern, pi, path, k))
                        return 1;
                }
                return 0;
            }
            pi++;
            for (k = si; k <= ns; k++)
            {
                if (glob_at(pattern, pi, path, k))
                    return 1;
                if (path[k] == '/')
                    return 0;
            }
            return 0;
        }
        if (si >= ns)
            return 0;
        if (c == '?')
        {
            if (path[si] == '/')
                return 0;
        }
        else if (c != path[si])
            return 0;
        pi++;
        si++;
    }
    return si == ns || path[si] == '/';
}

// Takes the patterns of exclude_words; 0 when there are too many.
inline int exclude_begin()
{
    exclude_count = 0;
    words_begin(split_words(exclude_words));
    while (next_word())
    {
        if (exclude_count == exclude_limit)
            return 0;
        exclude_patterns[exclude_count] = word;
        exclude_hits[exclude_count] = 0;
        exclude_count++;
    }
    return 1;
}

inline int excluded(string path)
{
    int i;
    int hit = 0;
    for (i = 0; i < exclude_count; i++)
    {
        if (glob_at(exclude_patterns[i], 0, path, 0))
        {
            exclude_hits[i]++;
            hit = 1;
        }
    }
    return hit;
}

// Keeps one listed path (inside the engine's folder) when it can be built.
inline void take_source(string path)
{
    int kind = source_kind(path);
    int check;
    if (kind == 0)
        return;
    if (excluded(path))
        return;
    check = path_check(path);
    if (check == 1)
        return;
    if (check == 2)
    {
        say("skipped " + quoted(path) + ": " + source_path_rule());
        return;
    }
    source_count++;
    if (kind == 2)
        cpp_sources = 1;
    text_add(sources_text, path + "\n");
    text_add(edges_text, ninja_compile_edge(path, kind));
    text_add(objects_text, " obj/" + ninja_path(path) + ".o");
    text_add(now_text, string(source_count) + " obj/" + path + ".o\n");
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
        // cmd.exe lists files only.
        if (on_windows && line != "?")
            line = "S" + line;
        if (line == "?")
            say("skipped a source or folder whose name holds a control character such as a line break");
        else if (line_too_long)
            say("skipped a source whose path is longer than 1000 characters");
        else if (line[0] == 'S')
            take_source(text_from(line, 1));
        else if (excluded(text_from(line, 1)) == 0 && path_check(text_from(line, 1)) != 1)
        {
            if (line[0] == 'O')
                say("skipped " + quoted(text_from(line, 1)) + ": a link that leads outside " + engine);
            else
                say("skipped " + quoted(text_from(line, 1)) + ": not a regular file");
        }
    }
}

// Lists the sources into the text tables above; 0 when the listing itself failed.
inline int list_sources(string folder)
{
    string list_path = folder + "/sources.txt";
    string cwd = "";
    int cut = 0;
    int i;
    text_begin(sources_text);
    text_begin(edges_text);
    text_begin(objects_text);
    text_begin(now_text);
    DeleteFile(list_path);
    if (run_quiet(cmd_list_sources(list_path)) != 0 || fileexist(list_path) == 0)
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
    for (i = 0; i < exclude_count; i++)
    {
        if (exclude_hits[i] == 0)
            say("exclude: " + exclude_patterns[i] + " matches no source");
    }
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
    return wait_command(output_settle);
}

// The same for a build tool whose rules mark no steps themselves (a CMake project's): each of
// its "[done/total]" lines marks one in `progress`.
// `settle` as for run_command: 0 when the script prints nothing of its own before the summary,
// which waits for the processor to end anyway.
inline int run_logged_marking(string command, string progress, string marks, int settle, string shown, string dry)
{
    if (cancelled)
        return -1;
    DeleteFile(step_file);
    send(cmd_logged_marking(command, log_file, progress, marks, shown, dry));
    return wait_command(settle);
}

// Removes what a build before left in the folder of start marks (a failed or cancelled step's),
// without a program: a build that stopped leaves a few at most.
inline void clear_marks(string marks)
{
    int i;
    for (i = 0; i < 1024 && DirectoryFileCount(marks) > 0; i++)
        DeleteFile(marks + "/" + DirectoryFileName(marks, 0));
}

// Set when everything the build printed went through the console filter (cmd_logged_marking),
// which notes a line that may be a diagnostic: a build that succeeded without one needs no scan.
int filtered_build;

// Set by ninja_run() when there was nothing to do.
int up_to_date;

// Runs Ninja in the folder and returns its exit status. A dry run sizes the progress bar and
// ends a build that Ninja says has nothing to do; otherwise the result is the build's own.
// `marking` 1: the steps are marked from Ninja's output, and the dry run and the build are one
// step (cmd_logged_marking); 0 (cmd.exe): a step each.
inline int ninja_run(string folder, int marking, string marks)
{
    string progress = folder + "/.progress";
    string none = folder + "/.no-work";
    string shown = cmd_ninja(folder, jobs_option());
    string dry;
    int total = 0;
    int status = 0;
    up_to_date = 0;
    DeleteFile(folder + "/.steps");
    DeleteFile(none);
    DeleteFile(progress + ".none");
    DeleteFile(progress + ".total");
    // No start mark of a build before (cancelled, or failed) stays; Ninja writes them even in
    // its dry run, so their folder is there before it. The list of the steps' marks goes beside.
    if (marking)
    {
        if (strlen(marks) > 0 && pathexist(marks) == 0)
            status = run_quiet(cmd_make_folder(marks));
        else if (strlen(marks) > 0)
            clear_marks(marks);
    }
    else if (strlen(marks) > 0 && pathexist(marks) == 0)
        status = run_quiet(cmd_make_folder(marks) + " && " + cmd_count_steps(folder, folder + "/.steps", none));
    else
    {
        if (strlen(marks) > 0)
            clear_marks(marks);
        status = run_quiet(cmd_count_steps(folder, folder + "/.steps", none));
    }
    if (status < 0)
        return -1;
    // Nothing to do, in Ninja's own words; a dry run that failed is left to the build itself,
    // which shows why.
    if (marking == 0 && status == 0 && fileexist(none))
    {
        up_to_date = 1;
        LastProcessBarValue(100);
        return 0;
    }
    if (marking == 0)
        total = number_in(folder + "/.steps");
    DeleteFile(progress);
    if (strlen(marks) > 0)
    {
        if (pathexist(marks) == 0 || keep_or_save(marks + "-map", text_of(now_text)) == 0)
            marks = "";
    }
    if (marking == 0)
        print("$ " + shown);
    watch_progress(progress, total);
    now_marks = marks;
    now_shown = "";
    if (marking)
    {
        // The total comes with the build's first step line.
        progress_total_file = progress + ".total";
        // A plain build prints nothing more before its assets' copy and its summary; a CMake
        // project's may say more about its program.
        dry = cmd_count_steps_here(folder, progress + ".total", progress + ".none");
        if (strlen(marks) > 0)
            status = run_logged_marking(shown, progress, marks, 0, "$ " + shown, dry);
        else
            status = run_logged_marking(shown, progress, marks, output_settle, "$ " + shown, dry);
        progress_total_file = "";
        // Nothing to do, in Ninja's own words; a dry run that failed is left to the build
        // itself, which shows why.
        if (status == 0 && fileexist(progress + ".none"))
        {
            DeleteFile(progress + ".none");
            up_to_date = 1;
        }
    }
    else
        status = run_logged(shown);
    if (status == 0)
        LastProcessBarValue(100);
    watch_progress("", 0);
    now_marks = "";
    // Nothing compiles any more.
    if (strlen(now_shown) > 0)
        print("compiling now: ");
    now_shown = "";
    return status;
}

// Builds with Ninja; returns the exit status, 0 also when everything was up to date.
inline int ninja_build(string folder)
{
    string text = ninja_file();
    string old = "";
    // An unchanged build file is left as it is.
    if (LoadStringFromFile(folder + "/build.ninja", &old) && old == text)
        old = "";
    else if (SaveStringToFile(folder + "/build.ninja", text) == 0)
    {
        say("The file " + folder + "/build.ninja could not be written.");
        return 1;
    }
    if (log_begin() == 0)
        return 1;
    if (on_windows)
        return ninja_run(folder, 0, "");
    filtered_build = 1;
    return ninja_run(folder, 1, folder + "/" + now_folder);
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
inline int serial_build(string folder)
{
    string list = folder + "/serial-sources.txt";
    string path;
    string object;
    string object_folder;
    string last_folder = "";
    string command;
    string label;
    string c_command = launcher_prefix("") + compiler(0) + " " + command_flags(cflags, "") + " " + engine_flags("");
    string cxx_command = launcher_prefix("") + compiler(1) + " " + command_flags(cxxflags, "") + " " + engine_flags("");
    int steps = source_count + 1;
    int done = 0;
    int failed = 0;
    int status;
    if (log_begin() == 0)
        return 1;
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
            command = cxx_command;
        else
            command = c_command;
        command = command + " -c " + shell_word(engine + "/" + path) + " -o " + shell_word(object);
        // A new folder is made by the step of its first object.
        if (object_folder != last_folder)
            command = cmd_then(cmd_make_folder(object_folder), command);
        last_folder = object_folder;
        done++;
        label = "[" + string(done) + "/" + string(steps) + "] ";
        // The console names the source, as for Ninja's steps; the log has the command.
        print(label + engine + "/" + path);
        log_append(label + command);
        status = run_logged(command);
        if (status < 0)
        {
            CloseFile();
            return -1;
        }
        if (status != 0)
            failed++;
        // The compiler reads a response file's words as a shell does.
        text_add(rsp_text, shell_word(object) + "\n");
        LastProcessBarValue(done * 100 / steps);
    }
    if (failed != 0)
        return 1;
    if (SaveStringToFile(folder + "/link.rsp", text_of(rsp_text)) == 0)
        return 1;
    command = compiler(cpp_sources) + " @" + folder + "/link.rsp -o " + folder + "/" + platforms[current].p_program + " " + joined(link_command_flags(""), assets_preload(""));
    label = "[" + string(steps) + "/" + string(steps) + "] ";
    print(label + "link " + platforms[current].p_program);
    log_append(label + command);
    status = run_logged(command);
    if (status == 0)
        LastProcessBarValue(100);
    return status;
}

// ---- what the link reads, and the assets ----------------------------------------------------

// Lists the files under each of `paths` (shell words, relative to the launcher's folder or
// absolute: files, or folders with everything in them; `files_only` 1: no folders) into `list`,
// one a line; names with a control character are left out, hidden ones too with `hidden` 0. A
// path that is missing lists nothing.
inline string cmd_list_files(string paths, string list, int hidden, int files_only)
{
    string prune = "-name '*[[:cntrl:]]*'";
    string kinds = "-print";
    if (hidden == 0)
        prune = "\\( -name '.*' -o " + prune + " \\)";
    if (files_only)
        kinds = "-type f -print";
    return "LC_ALL=C find " + paths + " -mindepth 1 " + prune + " -prune -o " + kinds + " >" + list + " 2>/dev/null; true";
}

// The files the link of a plain build reads besides its objects, into deps_text: the files and
// folders (with what is in them) that ldflags names after emscripten's --shell-file,
// --preload-file, --embed-file, --pre-js, --post-js and --js-library, and the web build's assets
// folder, which it packs into the page (assets_preload). Nothing under build/ is listed: those
// are what the builds make.
inline void list_link_inputs(string folder)
{
    string list = folder + "/.link-inputs";
    string paths = "";
    string path;
    string w;
    int next_is = 0;
    int at;
    text_begin(deps_text);
    words_begin(split_words(ldflags));
    while (next_word())
    {
        w = word;
        path = "";
        if (next_is > 0)
            path = w;
        else if (web_input_option(option_before_equals(w)) > 0)
            path = text_from(w, find_text(w, "=") + 1);
        next_is = web_input_option(w);
        at = find_text(path, "@");
        if (at > 0)
            path = text_range(path, 0, at - 1);
        if (strlen(path) > 0)
            paths = joined(paths, shell_word(path));
    }
    if (strlen(assets_preload("")) > 0)
        paths = joined(paths, shell_word(engine + "/" + assets_setting));
    if (strlen(paths) == 0)
        return;
    words_begin(split_words(paths));
    while (next_word())
    {
        // The named paths themselves: a folder's own time changes when a file comes or goes. A
        // missing one stops the build before anything is compiled (Ninja names it too).
        if (fileexist(word) == 0 && pathexist(word) == 0)
            say("ldflags names " + quoted(word) + ", which is not there (paths in " + config_file + " mean the launcher's folder)");
        if (starts_with(word, "build/") == 0 && word != "build")
            text_add(deps_text, " " + ninja_path(rebased(word, root)));
    }
    // cmd.exe has no find: on Windows only the named files and folders are inputs.
    if (on_windows)
        return;
    DeleteFile(list);
    run_quiet(cmd_list_files(paths, list, 1, 0));
    lines_begin(list);
    while (next_line(1000))
    {
        path = line_text;
        // Ninja cannot name a path with "|": such a file is no input the link waits for.
        if (line_too_long == 0 && starts_with(path, "build/") == 0 && starts_with(path, "./build/") == 0 && find_text(path, "|") < 0)
            text_add(deps_text, " " + ninja_path(rebased(path, root)));
    }
}

// Copies the assets folder (assets = FOLDER in build.txt, inside the engine's) beside the program
// `target`, keeping its name: Lumenquill/data/a.png becomes build/linux/data/a.png beside
// build/linux/lumenquill. Ninja copies only what changed since the last copy (its own
// build/<platform>/assets.ninja, with its records in .assets/ apart from the build's); without
// Ninja, and on Windows, the files newer than their copies are copied. Hidden files are left
// out. Returns 0 when the copy failed; sets up_to_date to 0 when it copied a file.
inline int copy_assets(string folder, string target)
{
    string from = engine + "/" + assets_setting;
    string name = name_of(assets_setting);
    string inside = "";
    string list = folder + "/.assets-list";
    string copied = folder + "/.assets-copied";
    string text;
    string old = "";
    string path;
    int status;
    if (strlen(assets_setting) == 0)
        return 1;
    // The program's folder, from the build folder (a CMake project may put it further down).
    if (starts_with(target, folder + "/"))
        inside = parent_of(text_from(target, strlen(folder) + 1)) + "/";
    if (inside == "./")
        inside = "";
    if (on_windows)
        return run_logged("xcopy /d /e /i /y /q " + shell_word(native(from)) + " " + shell_word(native(folder + "/" + inside + name))) == 0;
    if (have_tool("ninja") == 0)
        return run_logged("mkdir -p " + shell_word(folder + "/" + inside + name) + " && cp -R -p -u " + shell_word(from) + "/. " + shell_word(folder + "/" + inside + name) + "/") == 0;
    DeleteFile(list);
    if (run_quiet(cmd_list_files(shell_word(from), list, 0, 1)) != 0)
        return 0;
    text_begin(assets_text);
    lines_begin(list);
    while (next_line(1000))
    {
        path = line_text;
        if (line_too_long == 0 && find_text(path, "|") >= 0)
            say("skipped the asset " + quoted(path) + ": a path with | cannot be copied by Ninja");
        else if (line_too_long == 0 && starts_with(path, from + "/"))
            text_add(assets_text, "build " + ninja_path(inside + name + "/" + text_from(path, strlen(from) + 1)) + ": copy " + ninja_path(root + path) + "\n");
    }
    text = "# Written by the launcher's " + command_title + ": the assets beside the program.\nninja_required_version = 1.3\nbuilddir = .assets\nrule copy\n  command = cp $in $out\n  description = copy $out\n" + text_of(assets_text);
    if (LoadStringFromFile(folder + "/assets.ninja", &old) == 0 || old != text)
    {
        if (SaveStringToFile(folder + "/assets.ninja", text) == 0)
        {
            say("The file " + folder + "/assets.ninja could not be written.");
            return 0;
        }
    }
    DeleteFile(copied);
    // From the build folder: no "Entering directory" line.
    status = run_logged_marking("(cd " + shell_word(folder) + " && LC_ALL=C exec ninja -f assets.ninja)", copied, "", 0, "", "");
    if (OpenFile(copied) > 0)
        up_to_date = 0;
    CloseFile();
    DeleteFile(copied);
    return status == 0;
}

// The summary that ends a build, from its log: the result, the numbers of errors and warnings,
// the first error lines and where the whole output is. Returns the first error line.
// A line the summary shows after the errors ("" for none).
string summary_extra = "";

// The launcher's folder as an absolute path, with / between folders; "" until it is read.
string program_dir = "";

inline string error_line(string line)
{
    // Ninja's steps run in the build folder; from the launcher's folder the paths are shorter.
    if (starts_with(line, root + engine + "/"))
        return text_from(line, strlen(root));
    if (strlen(program_dir) > 0 && starts_with(line, program_dir + "/"))
        return text_from(line, strlen(program_dir) + 1);
    return line;
}

// "error" or "errors".
inline string counted_word(int n, string thing)
{
    if (n == 1)
        return thing;
    return thing + "s";
}

inline string counted(int n, string thing)
{
    if (n == 1)
        return "1 " + thing;
    return string(n) + " " + thing + "s";
}

// Counts the errors and warnings of the log and keeps their first lines, in the build's
// processor; a build that succeeded and printed nothing of the kind has none to count.
inline void scan_log(string folder, int succeeded)
{
    if (succeeded && filtered_build && fileexist(folder + "/.progress.diagnostics") == 0)
    {
        // What the scan would leave: no lines, and counts of 0.
        keep_or_save(folder + "/errors.txt", "");
        keep_or_save(folder + "/warnings.txt", "");
        keep_or_save(folder + "/.failed-step", "");
        if (keep_or_save(folder + "/.errors", "0\n") && keep_or_save(folder + "/.warnings", "0\n"))
            return;
    }
    DeleteFile(folder + "/errors.txt");
    DeleteFile(folder + "/warnings.txt");
    DeleteFile(folder + "/.failed-step");
    run_quiet(cmd_scan_log(log_file, folder + "/errors.txt", folder + "/warnings.txt", folder + "/.failed-step", folder + "/.errors", folder + "/.warnings"));
}

// Prints up to `room` lines of a file the scan wrote, indented; how many it printed. The first
// line goes to summary_first.
string summary_first = "";

inline int summary_list(string path, int room)
{
    string line;
    int shown = 0;
    summary_first = "";
    if (room <= 0)
        return 0;
    lines_begin(path);
    while (shown < room && next_line(300))
    {
        line = error_line(trimmed(line_text));
        if (shown == 0)
            summary_first = line;
        print("  " + line);
        shown++;
    }
    CloseFile();
    return shown;
}

// The errors, then the warnings, summary_lines in all; then what was left out, the first failed
// step's command and where the whole output is. Returns the first error line ("" for none).
inline string summarize(string folder, string result)
{
    string first;
    string step = "";
    string more = "";
    int error_count = number_in(folder + "/.errors");
    int warning_count = number_in(folder + "/.warnings");
    int errors_shown;
    int warnings_shown;
    if (error_count < 0)
        error_count = 0;
    if (warning_count < 0)
        warning_count = 0;
    print("");
    print(result + " (" + counted(error_count, "error") + ", " + counted(warning_count, "warning") + ")");
    errors_shown = summary_list(folder + "/errors.txt", summary_lines);
    first = summary_first;
    warnings_shown = summary_list(folder + "/warnings.txt", summary_lines - errors_shown);
    if (error_count > errors_shown)
        more = string(error_count - errors_shown) + " more " + counted_word(error_count - errors_shown, "error");
    if (warning_count > warnings_shown)
    {
        if (strlen(more) > 0)
            more = more + " and ";
        more = more + string(warning_count - warnings_shown) + " more " + counted_word(warning_count - warnings_shown, "warning");
    }
    if (strlen(more) > 0)
        print("  ... and " + more + " in the log");
    if (strlen(summary_extra) > 0)
        print(summary_extra);
    // The command of a failed step, as Ninja ran it in the build folder.
    if (LoadStringFromFile(folder + "/.failed-step", &step))
    {
        step = first_line(step);
        if (strlen(step) > 0)
            print("The failed step (run in " + folder + "): " + step);
    }
    print("The whole output is in " + log_file);
    return first;
}

// ---- CMake projects ------------------------------------------------------------------------

// A CMake project (Lumenquill/CMakeLists.txt) is configured with the platform's toolchain into
// the platform's build folder, once, and again only when what the launcher passes to CMake
// changes (the toolchain, build.txt, the configuration); CMake itself notices changes to the
// project's files. Ninja then builds it.
string configure_stamp = ".launcher-configure";
// Beside every successful build: the path of its program, inside the launcher's folder.
string program_record = ".launcher-program";

// The project's executables after a configure: their target names and their files inside the
// build folder; `program_index` is the program.
int exe_limit = 64;
string exe_names[64];
string exe_files[64];
int exe_count;
int program_index;

inline string cmake_config_name()
{
    if (debug_build)
        return "Debug";
    return "Release";
}

// What CMake is given for the platform's toolchain; "" when its file is missing.
inline string cmake_toolchain_options()
{
    string toolchain = platforms[current].p_toolchain;
    if (strlen(toolchain) == 0 || toolchain == "emscripten")
        return " ";
    if (toolchain == "ndk")
        return shell_word("-DCMAKE_TOOLCHAIN_FILE=" + ndk_root + "/build/cmake/android.toolchain.cmake") + " -DANDROID_ABI=arm64-v8a -DANDROID_PLATFORM=android-21";
    return shell_word("-DCMAKE_TOOLCHAIN_FILE=" + program_dir + "/assets/cmake/" + toolchain);
}

// The file that must exist for the toolchain; "" for none.
inline string toolchain_file()
{
    string toolchain = platforms[current].p_toolchain;
    if (strlen(toolchain) == 0 || toolchain == "emscripten")
        return "";
    if (toolchain == "ndk")
        return ndk_root + "/build/cmake/android.toolchain.cmake";
    return "assets/cmake/" + toolchain;
}

inline string quoted_words(string list)
{
    string out = "";
    words_begin(split_words(list));
    while (next_word())
        out = joined(out, shell_word(word));
    return out;
}

// The configure command of the platform's build folder.
inline string cmake_configure_command(string folder)
{
    string base = program_dir + "/";
    string command = "cmake -S " + engine + " -B " + folder + " -G Ninja -DCMAKE_BUILD_TYPE=" + cmake_config_name() + " -DCMAKE_EXPORT_COMPILE_COMMANDS=ON";
    string environment = "";
    command = joined(command, trimmed(cmake_toolchain_options()));
    if (strlen(launcher) > 0)
    {
        command = command + " " + shell_word("-DCMAKE_C_COMPILER_LAUNCHER=" + launcher_command(base));
        command = command + " " + shell_word("-DCMAKE_CXX_COMPILER_LAUNCHER=" + launcher_command(base));
    }
    command = joined(command, quoted_words(cmake_words));
    // build.txt's flags reach CMake as the compilers' environment does: CMake adds the
    // toolchain's own flags to them.
    environment = cmd_environment("CFLAGS", command_flags(user_cflags, base));
    environment = environment + cmd_environment("CXXFLAGS", command_flags(user_cxxflags, base));
    // The web build packs the assets into the page at its link, as a plain build does.
    environment = environment + cmd_environment("LDFLAGS", joined(command_flags(user_ldflags, base), assets_preload(base)));
    if (platforms[current].p_toolchain == "emscripten")
        command = "emcmake " + command;
    return environment + command;
}

// The executables of the configured project, from Ninja's list of its targets.
inline int read_executables(string folder)
{
    string list = folder + "/.executables";
    string line;
    string rule;
    string name;
    string suffix = "_" + cmake_config_name();
    int at;
    exe_count = 0;
    DeleteFile(list);
    if (run_quiet(cmd_list_targets(folder, list)) != 0)
        return 0;
    lines_begin(list);
    while (next_line(1000))
    {
        line = line_text;
        at = find_text(line, ": ");
        if (at > 0 && exe_count < exe_limit)
        {
            rule = text_from(line, at + 2);
            name = text_from(rule, find_text(rule, "_EXECUTABLE_LINKER__") + strlen("_EXECUTABLE_LINKER__"));
            if (ends_with(name, suffix))
                name = text_range(name, 0, strlen(name) - strlen(suffix) - 1);
            exe_names[exe_count] = name;
            exe_files[exe_count] = text_range(line, 0, at - 1);
            exe_count++;
        }
    }
    return 1;
}

inline string executable_names()
{
    string names = "";
    int i;
    for (i = 0; i < exe_count; i++)
        names = joined(names, exe_names[i]);
    return names;
}

// Chooses the program: build.txt's `program`, else the only executable or the first one.
inline int choose_program(string title)
{
    int i;
    program_index = -1;
    if (exe_count == 0)
    {
        fail(title + ": the CMake project in " + engine + " makes no executable\n(no add_executable in its CMakeLists.txt files).");
        return 0;
    }
    if (strlen(program_setting) == 0)
    {
        program_index = 0;
        return 1;
    }
    for (i = 0; i < exe_count; i++)
    {
        if (exe_names[i] == program_setting)
            program_index = i;
    }
    if (program_index >= 0)
        return 1;
    fail(setting_problem(title, program_line, program_setting, "The CMake project has no executable target " + program_setting + ".\nIts executables: " + executable_names()));
    return 0;
}

// The web build's page: the program's own when it makes one, else a page of ours that starts
// the program and shows what it prints. A page the project wrote itself is left alone.
inline int write_web_page(string folder, string program)
{
    string page_path = folder + "/index.html";
    string mark = "<!-- written by the launcher -->";
    string old = "";
    string page;
    if (program == "index.html")
        return 1;
    if (LoadStringFromFile(page_path, &old) && find_text(old, mark) < 0)
        return 1;
    if (ends_with(program, ".html"))
        page = "<!doctype html>\n" + mark + "\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0; url=" + program + "\">\n<a href=\"" + program + "\">" + program + "</a>\n";
    else
        page = "<!doctype html>\n" + mark + "\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + program + "</title>\n<style>body { background: #111; color: #ddd; } pre { white-space: pre-wrap; }</style>\n</head>\n<body>\n<canvas id=\"canvas\" oncontextmenu=\"event.preventDefault()\"></canvas>\n<pre id=\"output\"></pre>\n<script>\nvar output = document.getElementById(\"output\");\nfunction show(text) { console.log(text); output.textContent += text + \"\\n\"; }\nvar Module = { print: show, printErr: show, canvas: document.getElementById(\"canvas\") };\n</script>\n<script src=\"" + program + "\"></script>\n</body>\n</html>\n";
    return SaveStringToFile(page_path, page);
}

// Set when a build ended with a message box of its own, not with the build tool's summary.
int shown_problem;

// Finds the executables of the configured project and chooses the program; 0, or 1 after a
// message.
inline int cmake_program(string title, string folder)
{
    if (read_executables(folder) == 0)
    {
        say(title + ": the executables of the CMake project could not be listed.");
        return 1;
    }
    if (choose_program(title) == 0)
    {
        shown_problem = 1;
        return 1;
    }
    return 0;
}

// Configures (when needed) and builds the CMake project; the build's exit status, -1 when
// cancelled, and 1 (shown_problem set) after a message box for a problem found before building.

inline int cmake_build(string title, string folder)
{
    string command;
    string stamp = "";
    string others = "";
    string program;
    string tool = toolchain_file();
    int configured;
    int status;
    int i;
    shown_problem = 1;
    if (have_tool("cmake") == 0)
    {
        if (cancelled == 0)
            fail(title + " needs CMake for the CMake project in " + engine + ".\nInstall the Debian package cmake:\nsudo apt-get install cmake");
        return 1;
    }
    if (have_tool("ninja") == 0)
    {
        if (cancelled == 0)
            fail(title + " needs Ninja for the CMake project in " + engine + ".\nInstall the Debian package ninja-build:\nsudo apt-get install ninja-build");
        return 1;
    }
    if (strlen(tool) > 0 && fileexist(tool) == 0)
    {
        fail(title + ": the CMake toolchain file " + tool + "\nis missing.");
        return 1;
    }
    if (platforms[current].p_toolchain == "emscripten")
    {
        if (have_tool("emcmake") == 0)
        {
            if (cancelled == 0)
                fail(missing_compiler_text());
            return 1;
        }
    }
    shown_problem = 0;
    if (log_begin() == 0)
        return 1;
    command = cmake_configure_command(folder);
    LoadStringFromFile(folder + "/" + configure_stamp, &stamp);
    configured = 0;
    if (stamp != command || fileexist(folder + "/CMakeCache.txt") == 0)
    {
        configured = 1;
        // A fresh cache: an option taken out of build.txt is gone from the build too.
        DeleteFile(folder + "/" + configure_stamp);
        DeleteFile(folder + "/CMakeCache.txt");
        print("$ " + command);
        log_append("$ " + command);
        status = run_logged(command);
        if (status != 0)
            return status;
        SaveStringToFile(folder + "/" + configure_stamp, command);
    }
    // Without a configure step here, all the build prints goes through the console filter.
    filtered_build = configured == 0 && on_windows == 0;
    // A program that is no target stops a fresh configuration before anything is compiled.
    // Otherwise Ninja may configure again first (the project changed): the list is read after it.
    if (configured)
    {
        status = cmake_program(title, folder);
        if (status != 0)
            return status;
    }
    status = ninja_run(folder, 1, "");
    if (status != 0)
        return status;
    status = cmake_program(title, folder);
    if (status != 0)
        return status;
    program = exe_files[program_index];
    platforms[current].p_program = program;
    // CMake does not know the assets the page packs: when one is newer than the page (or one
    // came or went), the page is linked again.
    if (strlen(assets_preload("")) > 0 && on_windows == 0)
    {
        if (run_quiet("[ -z \"$(LC_ALL=C find " + shell_word(engine + "/" + assets_setting) + " -newer " + shell_word(folder + "/" + program) + " -print -quit 2>/dev/null)\" ]") != 0)
        {
            print(title + ": the assets changed: linking the page again");
            DeleteFile(folder + "/" + program);
            status = ninja_run(folder, 1, "");
            if (status != 0)
                return status;
        }
    }
    for (i = 0; i < exe_count; i++)
    {
        if (i != program_index)
            others = joined(others, folder + "/" + exe_files[i]);
    }
    if (strlen(others) > 0)
        summary_extra = "Also built: " + others;
    if (platforms[current].p_key == "webassembly")
    {
        if (write_web_page(folder, program) == 0)
        {
            say("The page " + folder + "/index.html could not be written.");
            return 1;
        }
    }
    return 0;
}

// ---- one build -----------------------------------------------------------------------------

// The platform's compilers, and the NDK for android; 0 (and a message) when they are missing.
// Whether Ninja is there, once check_compilers has asked; -1 before.
int ninja_known = -1;

// 0 when the C compiler, the C++ one (when `cpp`) and Ninja are all there; else 1 for no C
// compiler, 2 for no C++ compiler, 3 for no Ninja.
inline string cmd_have_compilers_and_ninja(string cc, string cxx, int cpp)
{
    string command = "lq_t=0; " + cmd_have(cc) + " || lq_t=1; ";
    if (cpp)
        command = command + "[ $lq_t != 0 ] || " + cmd_have(cxx) + " || lq_t=2; ";
    return command + "[ $lq_t != 0 ] || " + cmd_have("ninja") + " || lq_t=3; [ $lq_t = 0 ] || (exit $lq_t)";
}

inline int check_compilers(string title, string folder, int cmake)
{
    string ndk_found = folder + "/.ndk";
    int ok;
    int status;
    if (platforms[current].p_ndk)
    {
        print("looking for the Android NDK");
        ok = run_quiet(cmd_find_ndk(ndk_found)) == 0;
        if (ok)
        {
            LoadStringFromFile(ndk_found, &ndk_root);
            ndk_root = trimmed(ndk_root);
            if (config_value_ok(ndk_root) == 0 || has_char(ndk_root, 34) || has_char(ndk_root, 39))
            {
                fail(title + ": the NDK's folder may hold only printable ASCII characters\nother than ; & | < > ` $ % and quotes:\n" + ndk_root);
                return 0;
            }
            ndk_bin = ndk_compiler_folder();
        }
    }
    else if (cmake == 0 && on_windows == 0)
    {
        // One step asks for the compilers and for Ninja, which the build needs next.
        status = run_quiet(cmd_have_compilers_and_ninja(platforms[current].p_cc, platforms[current].p_cxx, cpp_sources));
        ok = status == 0 || status == 3;
        if (ok)
            ninja_known = status == 0;
    }
    else
    {
        ok = have_tool(platforms[current].p_cc);
        // A CMake project says itself which languages it needs.
        if (ok && cpp_sources && cmake == 0)
            ok = have_tool(platforms[current].p_cxx);
    }
    if (ok == 0 && cancelled == 0)
        fail(missing_compiler_text());
    return ok;
}

// The compile commands of the build for editors (clangd): build/<platform>/compile_commands.json
// with the sources' absolute paths (Ninja's list names them from the build folder, CMake's in
// full), copied to build/compile_commands.json. A list that cannot be made is a line, not a
// failed build.
// One step: a plain tree's list is made again only when build.ninja is newer than it or it names
// another folder (the launcher's folder moved), as it depends on nothing else.
int ninja_found;

inline void write_compile_commands(string folder, int cmake)
{
    string list = shell_word(folder + "/compile_commands.json");
    string command = "";
    if (on_windows)
        return;
    if (cmake == 0)
    {
        if (ninja_found == 0)
            return;
        command = "{ [ " + list + " -nt " + shell_word(folder + "/build.ninja") + " ] && { read -r lq_a; read -r lq_b; read -r lq_c; } <" + list + " && [ \"$lq_c\" = \"\\\"directory\\\": \\\"$PWD/" + folder + "\\\",\" ]; } || { ninja -C " + shell_word(folder) + " -t compdb cc cxx | LC_ALL=C awk '{ p = index($0, \"\\\"file\\\": \\\"../../\"); if (p) $0 = substr($0, 1, p + 8) ENVIRON[\"PWD\"] \"/\" substr($0, p + 15) } 1' >" + shell_word(folder + "/compile_commands.json.tmp") + " && mv " + shell_word(folder + "/compile_commands.json.tmp") + " " + list + "; } && ";
    }
    if (run_quiet(command + "cp " + list + " build/compile_commands.json") != 0)
        say("The compile commands " + folder + "/compile_commands.json could not be written.");
}

// Builds the engine for the platform `current`: its CMake project when it has one, else every
// C and C++ source under the engine's folder, linked into one program. Returns 1 on success.
inline int build_platform()
{
    string title = title_of(current);
    string folder = "build/" + platforms[current].p_folder;
    string target;
    string first;
    string result;
    string what = "the sources of " + engine;
    int cmake = fileexist(engine + "/CMakeLists.txt");
    int ok;
    int status;

    command_title = title;
    summary_extra = "";
    filtered_build = 0;
    ninja_known = -1;
    text_begin(log_text);
    if (open_shell() == 0)
        return 0;
    if (pathexist(engine) == 0)
    {
        fail(title + ": there is no " + engine + " folder beside the launcher.\nPut the engine's sources there, or use update lumenquill.");
        close_shell();
        return 0;
    }
    read_config(platforms[current].p_key);
    if (debug_build)
        folder = folder + "-debug";
    log_file = folder + "/build.log";
    DeleteFile(folder + "/.progress.diagnostics");
    if (cmake)
        what = "the CMake project " + engine + "/CMakeLists.txt";
    say(title + ": building " + what + " into " + folder + " (" + cmake_config_name() + ")");
    if (problem_line > 0)
    {
        fail(setting_problem(title, problem_line, problem_value, problem_why));
        close_shell();
        return 0;
    }
    if (run_quiet(cmd_ensure_folder(folder)) != 0)
    {
        if (cancelled == 0)
            fail(title + ": the folder " + folder + " could not be made.");
        close_shell();
        return 0;
    }
    // A CMake project's commands name the launcher's folder in full.
    program_dir = "";
    if (cmake)
    {
        if (run_quiet(cmd_current_folder("build/.cwd")) == 0)
            LoadStringFromFile("build/.cwd", &program_dir);
        program_dir = forward_slashes(trimmed(program_dir));
        DeleteFile("build/.cwd");
        if (strlen(program_dir) == 0)
        {
            if (cancelled == 0)
                fail(title + ": the launcher's folder could not be read.");
            close_shell();
            return 0;
        }
    }

    if (cmake == 0)
    {
        // The console filter's awk is known by the time the build starts.
        send(cmd_start_awk_probe());
        // A plain build leaves no configured CMake folder behind it.
        DeleteFile(folder + "/" + configure_stamp);
        if (exclude_begin() == 0)
        {
            fail(title + ": " + config_file + " names more than " + string(exclude_limit) + " exclude patterns.");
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
            if (exclude_count > 0)
                fail(title + ": every source in the " + engine + " folder is excluded\n(exclude in " + config_file + ").");
            else
                fail(title + ": there are no C or C++ sources (*.c, *.cpp, *.cc, *.cxx)\nin the " + engine + " folder.");
            close_shell();
            return 0;
        }
    }
    // What build.txt puts in front of the compilers, checked before anything is compiled.
    if (read_launcher(title) == 0)
    {
        close_shell();
        return 0;
    }
    ok = check_compilers(title, folder, cmake);
    if (ok)
        ok = check_launcher(title);
    if (ok == 0)
    {
        close_shell();
        return 0;
    }
    run_quiet(cmd_distcc_hosts());
    PrintProcessbar();
    shown_problem = 0;
    if (cmake)
    {
        if (strlen(include_words) + strlen(define_words) + strlen(exclude_words) > 0)
            say("include, define and exclude in " + config_file + " describe plain trees: a CMake project describes itself, and they are not used");
        if (strlen(user_cflags) > 0)
            say("C flags: " + user_cflags);
        status = cmake_build(title, folder);
    }
    else
    {
        say("C flags: " + cflags);
        if (cpp_sources)
            say("C++ flags: " + cxxflags);
        list_link_inputs(folder);
        if (ninja_known >= 0)
            ninja_found = ninja_known;
        else
            ninja_found = have_tool("ninja");
        if (ninja_found)
            status = ninja_build(folder);
        else
        {
            say(no_ninja_text());
            status = serial_build(folder);
        }
    }
    if (status == 0)
        write_compile_commands(folder, cmake);
    target = folder + "/" + platforms[current].p_program;
    if (status < 0 || cancelled)
    {
        log_append(title + ": cancelled");
        close_shell();
        return 0;
    }
    if (shown_problem)
    {
        log_append(title + " failed");
        close_shell();
        return 0;
    }
    // A build tool that succeeded has made the program; a build whose log could not be written
    // did not do all it was asked.
    if (status == 0 && fileexist(target) == 0)
    {
        say(title + ": the build ended without an error, but " + target + " is missing.");
        status = 1;
        up_to_date = 0;
    }
    // The assets beside the program; the web build packed them into the page.
    if (status == 0 && platforms[current].p_key != "webassembly")
    {
        if (copy_assets(folder, target) == 0)
        {
            if (cancelled)
            {
                close_shell();
                return 0;
            }
            say(title + ": the assets folder " + engine + "/" + assets_setting + " could not be copied beside " + target + ".");
            status = 1;
            up_to_date = 0;
        }
    }
    if (status == 0 && log_failed)
        status = 1;
    // What was built, for the commands that run it later: one line, the program's path.
    // The compiler evaluates both sides of &&: the record is written in an if of its own. A
    // failed build leaves none, so nothing offers to run a program it did not make.
    if (status == 0)
    {
        if (keep_or_save(folder + "/" + program_record, target + "\n") == 0)
        {
            say("The file " + folder + "/" + program_record + " could not be written.");
            status = 1;
            up_to_date = 0;
        }
    }
    else
        DeleteFile(folder + "/" + program_record);
    if (up_to_date)
    {
        print(title + ": " + target + " is up to date");
        log_append(title + ": " + target + " is up to date");
        close_shell();
        return 1;
    }
    result = title + " failed";
    if (status == 0)
        result = title + ": built " + target;
    scan_log(folder, status == 0);
    // The processor goes first, so that none of its output can come after the summary.
    if (strlen(summary_extra) > 0)
    {
        log_append(result);
        log_append(summary_extra);
        close_shell_and_wait();
    }
    else
        log_append_and_close(result);
    if (status == 0 && cancelled == 0 && log_failed == 0)
    {
        summarize(folder, result);
        return 1;
    }
    first = summarize(folder, title + " failed");
    if (strlen(first) > 0)
        MessageBox(title + " failed. The first error:\n" + first + "\nThe whole output is in " + log_file);
    else
        MessageBox(title + " failed. The whole output is in " + log_file);
    return 0;
}

// The exit status of the build command of the platform `key`: 0 success, 1 failure. The web build
// offers the web server.
inline int build_command(string key)
{
    int ok;
    int p;
    detect_system();
    p = platform_of(key);
    current = p;
    if (platforms[p].p_linux_host && on_windows)
    {
        fail(title_of(p) + " builds for the Linux machine the launcher runs on;\nthis is Windows.");
        finish();
        return 1;
    }
    ok = build_platform();
    if (ok && platforms[p].p_key == "webassembly")
        print("Press run webserver to open build/web in a browser.");
    finish();
    if (ok && platforms[p].p_key == "webassembly")
        Webserver();
    return ok == 0;
}

export int make_windows()
{
    return build_command("windows");
}

export int make_arm_linux()
{
    return build_command("arm-linux");
}

export int make_android()
{
    return build_command("android");
}

export int make_webassembly()
{
    return build_command("webassembly");
}

export int make_linux()
{
    return build_command("linux");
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

// Starts the web server on build/web in the open processor (stopping the one before); 1 once
// it answers, 0 with a message (the processor closed) when it cannot.
inline int start_web_server()
{
    if (fileexist("build/web/index.html") == 0)
    {
        fail("There is nothing to serve yet: run make webassembly first.");
        close_shell_and_wait();
        return 0;
    }
    if (fileexist(web_server) == 0)
    {
        fail("The web server " + web_server + " is missing beside the launcher.");
        close_shell_and_wait();
        return 0;
    }
    if (have_tool(web_python()) == 0)
    {
        fail("run webserver needs Python 3 (" + web_python() + ").\nInstall the Debian package python3.");
        close_shell_and_wait();
        return 0;
    }
    run_quiet(cmd_stop_web_server());
    print("$ " + cmd_start_web_server());
    send(cmd_start_web_server() + "\n");
    if (strlen(cmd_tie_web_server_to_launcher()) > 0)
        send(cmd_tie_web_server_to_launcher() + "\n");
    if (run_quiet(cmd_check_web_server()) != 0)
    {
        fail("The web server did not start (is port " + web_port + " in use?).\nIts messages are in the console.");
        close_shell_and_wait();
        return 0;
    }
    return 1;
}

// Serves build/web on this computer only. 0 once the server runs, 1 when it could not start.
export int run_webserver()
{
    string address;
    detect_system();
    command_title = "run webserver";
    read_web_port();
    address = "http://127.0.0.1:" + web_port + "/";
    if (open_shell() == 0)
    {
        finish();
        return 1;
    }
    print("run webserver: serving build/web");
    if (start_web_server() == 0)
    {
        finish();
        return 1;
    }
    print("The web server runs at " + address);
    print("Open that address in a browser; stop webserver or make clean stops the server.");
    close_shell();
    finish();
    // The server's button now stops it.
    Webserver();
    return 0;
}

// Stops the web server run webserver started. 0 when none runs any more.
export int stop_webserver()
{
    detect_system();
    command_title = "stop webserver";
    if (on_windows)
    {
        fail("On Windows the web server ends with the launcher.");
        finish();
        return 1;
    }
    if (open_shell() == 0)
    {
        finish();
        return 1;
    }
    if (run_quiet(cmd_stop_web_server()) != 0)
    {
        fail("The web server could not be stopped.");
        close_shell_and_wait();
        finish();
        return 1;
    }
    close_shell_and_wait();
    print("stop webserver: the web server is stopped");
    finish();
    return 0;
}

// ---- running what was built ------------------------------------------------------------------

// The program the last successful build of platform `p` recorded (release first, then debug);
// "" when there is none.
inline string recorded_program(int p)
{
    string text = "";
    string base = "build/" + platforms[p].p_folder;
    // Two ifs: the compiler evaluates both sides of &&.
    if (LoadStringFromFile(base + "/" + program_record, &text))
        return trimmed(first_line(text));
    if (LoadStringFromFile(base + "-debug/" + program_record, &text))
        return trimmed(first_line(text));
    return "";
}

// The folder part of a path ("." for none) and its last part.
inline string parent_of(string path)
{
    int i;
    for (i = strlen(path) - 1; i >= 0; i--)
    {
        if (path[i] == '/')
            return text_range(path, 0, i - 1);
    }
    return ".";
}

inline string name_of(string path)
{
    int i;
    for (i = strlen(path) - 1; i >= 0; i--)
    {
        if (path[i] == '/')
            return text_from(path, i + 1);
    }
    return path;
}

// Standard input from nothing, for a command the user did not give anything to read.
inline string null_input()
{
    if (on_windows)
        return " <nul";
    return " </dev/null";
}

// Runs `program` (a path beside the launcher) in its own folder, under `runner` ("" natively),
// with nothing to read: its output streams into the console. Its exit status; 1 when it could
// not run to its end (cancelled, or a status above 125: a signal or a start failure).
inline int run_program(string runner, string program)
{
    string command;
    int status;
    if (on_windows)
        command = "cd /d " + shell_word(native(parent_of(program))) + " && " + runner + shell_word(name_of(program)) + null_input();
    else
        command = "(cd " + shell_word(parent_of(program)) + " && exec " + runner + "./" + shell_word(name_of(program)) + null_input() + ")";
    status = run_step("$ ", command);
    if (status < 0)
        return 1;
    print(command_title + ": " + program + " exited with " + string(status));
    if (status > 125)
        return 1;
    return status;
}

// The start of every run command: the platform's recorded program, or "" with a message.
inline string run_begin(string key)
{
    int p;
    string program;
    detect_system();
    p = platform_of(key);
    current = p;
    command_title = "run " + key;
    program = recorded_program(p);
    if (strlen(program) == 0 || fileexist(program) == 0)
    {
        fail("There is no " + key + " program to run yet: run make " + key + " first.");
        finish();
        return "";
    }
    if (open_shell() == 0)
    {
        finish();
        return "";
    }
    return program;
}

// The end of every run command: the buttons again, and the status it returns.
inline int run_end(int status)
{
    close_shell_and_wait();
    finish();
    return status;
}

// A tool the run needs, or a message naming its package and 0.
inline int run_needs(string tool, string package)
{
    if (have_tool(tool))
        return 1;
    fail(command_title + " needs " + tool + ".\nInstall the Debian package " + package + ":\nsudo apt-get install " + package);
    return 0;
}

export int run_linux()
{
    string program = run_begin("linux");
    if (strlen(program) == 0)
        return 1;
    return run_end(run_program("", program));
}

export int run_windows()
{
    string program = run_begin("windows");
    if (strlen(program) == 0)
        return 1;
    if (on_windows)
        return run_end(run_program("", program));
    if (run_needs("wine", "wine") == 0)
        return run_end(1);
    return run_end(run_program("wine ", program));
}

// arm-linux.device = user@host or user@host:port: a user name and a host name or address made of
// letters, digits and . _ - (not starting with - or .), and a port of 1 to 65535. Nothing else
// reaches ssh: no option, no second host, no character a shell reads. "" when the value can be
// used, or why not; device_target and device_port are its parts.
string device_target = "";
string device_port = "";

inline string check_device(string value)
{
    string why = "A device is user@host or user@host:port, the user and the host made of\nletters, digits and . _ - (not starting with - or .), the port from 1 to 65535.";
    string user_part = "";
    string host_part = "";
    string port_part = "";
    int part = 0;
    int i;
    int c;
    device_target = "";
    device_port = "";
    for (i = 0; i < strlen(value); i++)
    {
        c = value[i];
        if (c == '@' && part == 0)
            part = 1;
        else if (c == ':' && part == 1)
            part = 2;
        else if (part == 2 && c >= '0' && c <= '9')
            port_part = port_part + c;
        else if (part < 2 && safe_char(c))
        {
            if (part == 0)
                user_part = user_part + c;
            else
                host_part = host_part + c;
        }
        else
            return why;
    }
    if (part == 0 || strlen(user_part) == 0 || strlen(host_part) == 0)
        return why;
    if (user_part[0] == '-' || user_part[0] == '.' || host_part[0] == '-' || host_part[0] == '.')
        return why;
    if (part == 2)
    {
        if (strlen(port_part) == 0 || strlen(port_part) > 5 || port_part[0] == '0')
            return why;
        if (int(port_part) > 65535)
            return why;
    }
    device_target = user_part + "@" + host_part;
    device_port = port_part;
    return "";
}

// The options of every ssh and scp command: no question asked (there is no terminal to answer
// it: a key login and a known host key are needed), a connection within ten seconds, the port.
inline string ssh_options(string port_option)
{
    string options = "-o BatchMode=yes -o ConnectTimeout=10";
    if (strlen(device_port) > 0)
        options = options + " " + port_option + " " + device_port;
    return options;
}

// The folder in the device user's home that holds the program and its assets.
string device_folder = "lumenquill";

// Copies the program (and the assets beside it) to the device with scp and runs it there with
// ssh, with nothing to read; its exit status as run_program's (ssh's own failures are 255).
inline int run_on_device(string program)
{
    string folder = parent_of(program);
    string copies = shell_word("./" + program);
    string remote;
    int status;
    if (strlen(assets_setting) > 0 && pathexist(folder + "/" + name_of(assets_setting)))
        copies = "-r " + copies + " " + shell_word("./" + folder + "/" + name_of(assets_setting));
    print(command_title + ": on " + device_target + ", in the folder " + device_folder + " of its user");
    status = run_step("$ ", "ssh -n " + ssh_options("-p") + " " + device_target + " " + shell_word("mkdir -p " + device_folder) + null_input());
    if (status == 0)
        status = run_step("$ ", "scp -q " + ssh_options("-P") + " " + copies + " " + device_target + ":" + device_folder + "/" + null_input());
    if (status < 0)
        return 1;
    if (status != 0)
    {
        fail(command_title + ": the program could not be copied to " + device_target + "\n(ssh or scp ended with " + string(status) + "; their messages are in the console).");
        return 1;
    }
    remote = "cd " + device_folder + " && exec ./" + shell_word(name_of(program)) + " </dev/null";
    status = run_step("$ ", "ssh -n " + ssh_options("-p") + " " + device_target + " " + shell_word(remote) + null_input());
    if (status < 0)
        return 1;
    print(command_title + ": " + program + " on " + device_target + " exited with " + string(status));
    if (status > 125)
        return 1;
    return status;
}

// Runs the ARM program on the device of build.txt (arm-linux.device), else under qemu-arm.
export int run_arm_linux()
{
    string program = run_begin("arm-linux");
    string why;
    if (strlen(program) == 0)
        return 1;
    read_config("arm-linux");
    if (device_line > 0 && strlen(device_setting) > 0)
    {
        why = check_device(device_setting);
        if (strlen(why) > 0)
        {
            fail(setting_problem(command_title, device_line, device_setting, why));
            return run_end(1);
        }
        if (on_windows)
        {
            fail("run arm-linux on a device runs ssh and scp through /bin/sh; this is Windows.");
            return run_end(1);
        }
        if (run_needs("ssh", "openssh-client") == 0)
            return run_end(1);
        if (run_needs("scp", "openssh-client") == 0)
            return run_end(1);
        return run_end(run_on_device(program));
    }
    if (on_windows)
    {
        fail("run arm-linux needs qemu-arm or an ARM Linux device; this is Windows.");
        return run_end(1);
    }
    if (run_needs("qemu-arm", "qemu-user") == 0)
        return run_end(1);
    return run_end(run_program("qemu-arm -L /usr/arm-linux-gnueabihf ", program));
}

// Serves build/web (starting the server, or again when it runs) and opens the program's page
// in the system's browser.
export int run_webassembly()
{
    string program = run_begin("webassembly");
    string page;
    string opener = "xdg-open";
    int status;
    if (strlen(program) == 0)
        return 1;
    read_web_port();
    // The page beside the program: index.js is index.html's.
    page = name_of(program);
    if (ends_with(page, ".js"))
        page = text_range(page, 0, strlen(page) - 4) + ".html";
    if (fileexist("build/web/" + page) == 0)
        page = "";
    if (on_windows == 0 && run_needs("xdg-open", "xdg-utils") == 0)
        return run_end(1);
    if (start_web_server() == 0)
    {
        finish();
        return 1;
    }
    print("The web server runs at http://127.0.0.1:" + web_port + "/");
    if (on_windows)
        opener = "start \"\"";
    status = run_step("$ ", opener + " " + shell_word("http://127.0.0.1:" + web_port + "/" + page) + null_input());
    if (status != 0)
        fail("The browser could not be opened (" + opener + " ended with " + string(status) + ").");
    return run_end(status != 0);
}

// ---- make all --------------------------------------------------------------------------------

// The text, filled with spaces to `width` characters.
inline string padded(string text, int width)
{
    string out = text;
    while (strlen(out) < width)
        out = out + " ";
    return out;
}

// Milliseconds since the last call (since the first, -1); the time lives in build/.make-all-clock.
// -1 on Windows, where cmd.exe has no clock in milliseconds.
inline int lap_ms()
{
    int ms;
    if (on_windows)
        return -1;
    if (open_shell() == 0)
        return -1;
    DeleteFile("build/.make-all-ms");
    run_quiet("t=$(date +%s%3N) && { [ ! -f build/.make-all-clock ] || echo $((t - $(cat build/.make-all-clock))) >build/.make-all-ms; } && echo $t >build/.make-all-clock");
    close_shell_and_wait();
    ms = number_in("build/.make-all-ms");
    return ms;
}

// Whether the toolchain of platform `p` is there, in the open processor.
inline int toolchain_installed(int p)
{
    if (platforms[p].p_ndk)
        return run_quiet(cmd_find_ndk("build/.make-all-ndk")) == 0;
    return have_tool(platforms[p].p_cc);
}

// Builds every platform whose toolchain is installed, one after another, and prints a table of
// how each went. 0 only when every platform was built.
export int make_all()
{
    int installed[8];
    string rows[8];
    string folder;
    string result;
    string program;
    string errors;
    string warnings;
    string time;
    int all_built = 1;
    int ms;
    int p;
    detect_system();
    command_title = "make all";
    if (open_shell() == 0)
    {
        finish();
        return 1;
    }
    for (p = 0; p < platform_count; p++)
    {
        installed[p] = 0;
        if (platforms[p].p_linux_host && on_windows)
            installed[p] = -1;
        else if (toolchain_installed(p))
            installed[p] = 1;
    }
    DeleteFile("build/.make-all-ndk");
    close_shell_and_wait();
    DeleteFile("build/.make-all-clock");
    lap_ms();
    for (p = 0; p < platform_count; p++)
    {
        rows[p] = "";
        if (installed[p] < 0)
            continue;
        if (installed[p] == 0)
        {
            all_built = 0;
            rows[p] = padded(platforms[p].p_key, 13) + padded("skipped", 12) + padded("-", 8) + padded("-", 10) + padded("-", 9) + "needs " + platforms[p].p_package;
            continue;
        }
        current = p;
        up_to_date = 0;
        result = "failed";
        if (build_platform())
        {
            result = "built";
            if (up_to_date)
                result = "up to date";
        }
        else
            all_built = 0;
        ms = lap_ms();
        folder = "build/" + platforms[p].p_folder;
        if (debug_build)
            folder = folder + "-debug";
        errors = "-";
        warnings = "-";
        if (number_in(folder + "/.errors") >= 0)
            errors = string(number_in(folder + "/.errors"));
        if (number_in(folder + "/.warnings") >= 0)
            warnings = string(number_in(folder + "/.warnings"));
        time = "-";
        if (ms >= 0)
            time = string(ms / 1000) + "." + string(ms / 100 % 10) + " s";
        program = "";
        if (result != "failed")
            program = recorded_program(p);
        rows[p] = padded(platforms[p].p_key, 13) + padded(result, 12) + padded(errors, 8) + padded(warnings, 10) + padded(time, 9) + program;
    }
    DeleteFile("build/.make-all-clock");
    DeleteFile("build/.make-all-ms");
    clear();
    print("make all:");
    print(padded("platform", 13) + padded("result", 12) + padded("errors", 8) + padded("warnings", 10) + padded("time", 9) + "program");
    for (p = 0; p < platform_count; p++)
    {
        if (strlen(rows[p]) > 0)
            print(rows[p]);
    }
    if (all_built)
        print("make all: every platform was built");
    else
        print("make all: not every platform was built");
    finish();
    return all_built == 0;
}

// Every platform's build folders, release and debug.
inline string build_folders()
{
    string folders = "";
    int p;
    for (p = 0; p < platform_count; p++)
        folders = joined(folders, "build/" + platforms[p].p_folder + " build/" + platforms[p].p_folder + "-debug");
    return folders;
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
    // The last build's compile commands go with the builds.
    DeleteFile("build/compile_commands.json");
    if (run_step("$ ", cmd_remove_folders(build_folders())) != 0)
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
    DeleteFile("build/.lock");
    // The build folder itself goes only when nothing else is left in it.
    send(cmd_remove_empty_folder("build") + "\n");
    close_shell_and_wait();
    finish();
    return ok == 0;
}

// The end of update lumenquill after a failure: the staging folder and the archive go, the
// engine stays as it was. Returns 1, the command's exit status.
inline int update_failed(string archive, string text)
{
    if (strlen(text) > 0 && cancelled == 0)
        fail(text);
    if (cancelled == 0)
        run_quiet(cmd_remove_folders(staging));
    DeleteFile(archive);
    close_shell();
    finish();
    return 1;
}

// Downloads the engine archive from the address in update-url.txt, checks what it holds,
// unpacks it beside the engine's folder and swaps it in. Returns 0 on success, 1 on failure;
// whatever fails, the engine's folder stays as it was.
export int update_lumenquill()
{
    string text = "";
    string url;
    string path;
    string archive = "lumenquill-update.tar.gz";
    string list = "build/.update-list";
    string verdict_file = "build/.update-verdict";
    string verdict = "";
    string why;
    int kind = 1;
    int need;
    int free;
    int had_engine;
    int at;

    detect_system();
    command_title = "update lumenquill";
    clear();
    print("update lumenquill");
    if (LoadStringFromFile(url_file, &text) == 0)
    {
        fail("There is no update address. Create the text file\n" + url_file + " beside the launcher, holding one line:\nthe address of the engine archive (.tar.gz, .tgz or .zip).");
        finish();
        return 1;
    }
    url = first_line(text);
    path = address_path(url);
    if (starts_with(url, "http://") == 0 && starts_with(url, "https://") == 0)
    {
        fail("The update address in " + url_file + " must start with\nhttp:// or https://");
        finish();
        return 1;
    }
    // A longer address cannot be fetched whole, and a cut one would fetch something else.
    if (strlen(url) >= 260)
    {
        fail("The update address in " + url_file + " is " + string(strlen(url)) + " characters long;\naddresses of 260 characters or more cannot be fetched.");
        finish();
        return 1;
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
        return 1;
    }
    if (MessageBoxYesNo("Download the engine from\n" + url + "\nand put it in the " + engine + " folder?\nThe engine there now is kept as " + previous + ".") == 0)
    {
        print("update lumenquill: cancelled");
        finish();
        return 1;
    }
    if (DownloadFile(url, archive) == 0)
    {
        fail("The download failed:\n" + url);
        finish();
        return 1;
    }

    if (open_shell() == 0)
    {
        DeleteFile(archive);
        finish();
        return 1;
    }
    print("downloaded " + url);
    if (have_tool(unpack_tool(kind)) == 0)
        return update_failed(archive, "update lumenquill needs " + unpack_tool(kind) + " to unpack the archive.\nInstall the Debian package " + unpack_tool(kind) + ".");
    // What an update left behind when it was stopped half-way.
    if (run_quiet(cmd_remove_folders(staging)) != 0 || pathexist(staging))
        return update_failed(archive, "The folder " + staging + " of an earlier update could not be removed.");
    // The archive is read whole before anything is unpacked.
    DeleteFile(list);
    DeleteFile(verdict_file);
    if (run_quiet(cmd_list_archive(archive, kind, list)) != 0)
        return update_failed(archive, "The archive could not be read (it is damaged or cut short):\n" + url);
    run_quiet(cmd_check_listing(list, kind, verdict_file));
    LoadStringFromFile(verdict_file, &verdict);
    verdict = trimmed(verdict);
    DeleteFile(list);
    DeleteFile(verdict_file);
    if (starts_with(verdict, "ok ") == 0)
    {
        why = verdict;
        if (strlen(why) == 0)
            why = "its list of files could not be checked";
        if (strlen(why) > 200)
            why = text_range(why, 0, 199) + "...";
        return update_failed(archive, "The archive cannot be used: it " + why + ".\n" + engine + " was not changed.");
    }
    // "ok KIB FILES"
    why = text_from(verdict, 3);
    at = find_text(why, " ");
    need = int(text_range(why, 0, at - 1));
    if (at < 0 || strlen(why) > 12 || need > update_limit_kib)
        return update_failed(archive, "The archive cannot be used: it unpacks to more than " + string(update_limit_kib / 1048576) + " GiB.\n" + engine + " was not changed.");
    if (strlen(cmd_free_space("build/.free")) > 0)
    {
        DeleteFile("build/.free");
        run_quiet(cmd_free_space("build/.free"));
        free = number_in("build/.free");
        DeleteFile("build/.free");
        if (free >= 0 && need >= free)
            return update_failed(archive, "The archive cannot be used: it unpacks to " + string(need / 1024 + 1) + " MiB, more than the free space\n(" + string(free / 1024) + " MiB) beside the launcher.\n" + engine + " was not changed.");
    }
    if (run_step("$ ", cmd_unpack(archive, kind)) != 0)
        return update_failed(archive, "The archive could not be unpacked.\nThe messages are in the console; " + engine + " was not changed.");
    had_engine = pathexist(engine) || fileexist(engine);
    if (run_quiet(cmd_swap_in(had_engine)) != 0)
        return update_failed(archive, "The new engine could not take the place of " + engine + ".\n" + engine + " was not changed.");
    DeleteFile(archive);
    print("update lumenquill: " + engine + " holds the new engine.");
    if (had_engine)
        print("The engine it replaced is in " + previous + " (until the next update), with any local changes.");
    close_shell();
    finish();
    return 0;
}
