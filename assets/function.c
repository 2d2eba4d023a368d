#name "main"
#include "stdlib.h"

// The launcher's build commands. Each button runs the exported function of the same name; the
// helpers are inline, so only the commands are exported.
//
// All work goes through the command processor: /bin/sh on Linux, cmd.exe on Windows. Every text
// that differs between the two systems is in the section "Command texts" below.

#runtime stack 2048

// Set by detect_system() at the start of every command.
int on_windows;

// The engine's folder and the build folder, both beside the launcher.
string engine = "Lumenquill";
string step_file = "build/.step";
string url_file = "update-url.txt";
string port_file = "webserver-port.txt";
string web_port = "8000";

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
inline int safe_name(string name)
{
    int i;
    int c;
    int ok;
    if (strlen(name) == 0)
        return 0;
    for (i = 0; i < strlen(name); i++)
    {
        c = name[i];
        ok = 0;
        if (c >= 'a' && c <= 'z')
            ok = 1;
        if (c >= 'A' && c <= 'Z')
            ok = 1;
        if (c >= '0' && c <= '9')
            ok = 1;
        if (c == '.' || c == '_' || c == '-')
            ok = 1;
        if (ok == 0)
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

// Finds the Android NDK and leaves its compiler folder in LQ_NDK_BIN; fails when none is found.
inline string cmd_find_ndk()
{
    if (on_windows)
        return "dir \"%ANDROID_NDK_HOME%\\toolchains\\llvm\\prebuilt\\windows-x86_64\\bin\\clang.exe\" >nul";
    return "LQ_NDK_BIN=; for d in \"$ANDROID_NDK_HOME\" \"$ANDROID_NDK_ROOT\" \"$ANDROID_NDK\" \"$HOME\"/Android/Sdk/ndk/[0-9]* /usr/lib/android-ndk /opt/android-ndk-[0-9a-z]*; do b=\"$d/toolchains/llvm/prebuilt/linux-x86_64/bin\"; if [ -n \"$d\" ] && [ -x \"$b/clang\" ]; then LQ_NDK_BIN=\"$b\"; fi; done; [ -n \"$LQ_NDK_BIN\" ]";
}

// The compiler of a platform, for C (cxx 0) or C++ (cxx 1).
inline string compiler(string platform, int cxx)
{
    string ndk = "\"$LQ_NDK_BIN/clang";
    if (on_windows)
        ndk = "\"%ANDROID_NDK_HOME%\\toolchains\\llvm\\prebuilt\\windows-x86_64\\bin\\clang";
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
            return ndk + "++\" --target=aarch64-linux-android21";
        return ndk + "\" --target=aarch64-linux-android21";
    }
    if (cxx)
        return "em++";
    return "emcc";
}

inline string target_of(string platform)
{
    if (platform == "windows")
        return "build/windows/lumenquill.exe";
    if (platform == "web")
        return "build/web/index.html";
    return "build/" + platform + "/lumenquill";
}

inline string link_flags(string platform)
{
    if (platform == "windows")
        return " -static";
    if (platform == "web")
        return "";
    return " -lm";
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
    // The server outlives the build that starts it (make clean stops it), so it leaves the
    // command processor's process group, which ends with the program that started it.
    return "setsid python3 -m http.server --bind 127.0.0.1 " + web_port + " --directory build/web </dev/null >build/webserver.log 2>&1 & echo $! >build/webserver.pid";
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

// A new command processor, with the build folder made; 0 (and a message) when none starts.
inline int open_shell()
{
    int i;
    if (opencmd() == 0)
    {
        fail("The command processor could not be started.");
        return 0;
    }
    send(cmd_prelude());
    send(cmd_make_folder("build") + "\n");
    // Every step leaves its status in build/, so nothing can run without that folder.
    for (i = 0; i < 250 && pathexist("build") == 0; i++)
        sleep(20);
    if (pathexist("build") == 0)
    {
        fail("The folder build could not be made beside the launcher.");
        close_shell();
        return 0;
    }
    return 1;
}

// Runs a command in the open processor, waits for it and returns its exit status (-1 when the
// processor ended first). An empty command (nothing to do on this system) succeeds at once.
inline int run_quiet(string command)
{
    string status = "";
    if (strlen(command) == 0)
        return 0;
    DeleteFile(step_file);
    send(cmd_with_status(command));
    while (fileexist(step_file) == 0)
    {
        if (cmdisdone())
        {
            print("The command processor ended before the command finished.");
            return -1;
        }
        sleep(20);
    }
    // A frame or two, so that the command's last output reaches the console first.
    sleep(50);
    LoadStringFromFile(step_file, &status);
    DeleteFile(step_file);
    return int(status);
}

// The same, showing the command first.
inline int run_step(string label, string command)
{
    print(label + command);
    return run_quiet(command);
}

inline int have_tool(string tool)
{
    return run_quiet(cmd_have(tool)) == 0;
}

// The end of every command: the buttons again, below what the command printed.
inline void finish()
{
    print("");
    Welcome();
}

// ---- building ------------------------------------------------------------------------------

// Builds every C and C++ source directly inside the engine's folder for one platform (the name
// of its folder under build/) and links them into one program. Returns 1 on success.
inline int build_platform(string title, string platform)
{
    string folder = "build/" + platform;
    string target = target_of(platform);
    string flags = " -O2 -Wall -I" + engine;
    string objects = "";
    string name;
    string object;
    string tool;
    string label;
    int count;
    int i;
    int kind;
    int sources = 0;
    int cpp = 0;
    int done = 0;
    int failed = 0;
    int ok;

    if (open_shell() == 0)
        return 0;
    print(title + ": building the sources of " + engine + " into " + folder);
    if (pathexist(engine) == 0)
    {
        fail(title + ": there is no " + engine + " folder beside the launcher.\nRun update lumenquill first.");
        close_shell();
        return 0;
    }

    // The sources and their names, before anything runs.
    count = DirectoryFileCount(engine);
    for (i = 0; i < count; i++)
    {
        name = DirectoryFileName(engine, i);
        kind = source_kind(name);
        if (kind != 0)
        {
            if (safe_name(name))
            {
                sources++;
                if (kind == 2)
                    cpp = 1;
            }
            else
            {
                print("skipped " + quoted(name) + ": a source name may hold only letters, digits and . _ -");
            }
        }
    }
    if (sources == 0)
    {
        fail(title + ": there are no C or C++ sources (*.c, *.cpp)\nin the " + engine + " folder.");
        close_shell();
        return 0;
    }

    // The toolchain.
    if (platform == "android")
    {
        print("looking for the Android NDK");
        if (run_quiet(cmd_find_ndk()) != 0)
        {
            fail(missing_compiler_text(platform));
            close_shell();
            return 0;
        }
    }
    else
    {
        ok = have_tool(compiler(platform, 0));
        if (ok && cpp)
            ok = have_tool(compiler(platform, 1));
        if (ok == 0)
        {
            fail(missing_compiler_text(platform));
            close_shell();
            return 0;
        }
    }

    if (run_step("$ ", cmd_make_folder(folder)) != 0)
    {
        fail(title + ": the folder " + folder + " could not be made.");
        close_shell();
        return 0;
    }

    // One object per source, then one program; the bar follows the steps.
    PrintProcessbar();
    for (i = 0; i < count; i++)
    {
        name = DirectoryFileName(engine, i);
        kind = source_kind(name);
        if (kind != 0 && safe_name(name) && done < sources)
        {
            done++;
            object = folder + "/" + name + ".o";
            tool = compiler(platform, kind == 2);
            label = "[" + string(done) + "/" + string(sources + 1) + "] ";
            if (run_step(label, tool + flags + " -c " + engine + "/" + name + " -o " + object) != 0)
                failed++;
            objects = objects + " " + object;
            LastProcessBarValue(done * 100 / (sources + 1));
        }
    }
    if (failed != 0)
    {
        fail(title + " failed: " + string(failed) + " of " + string(sources) + " sources did not compile.\nThe compiler's messages are in the console.");
        close_shell();
        return 0;
    }

    label = "[" + string(sources + 1) + "/" + string(sources + 1) + "] ";
    if (run_step(label, compiler(platform, cpp) + objects + " -o " + target + link_flags(platform)) != 0)
    {
        fail(title + " failed: the program could not be linked.\nThe linker's messages are in the console.");
        close_shell();
        return 0;
    }
    LastProcessBarValue(100);
    print(title + ": built " + target);
    close_shell();
    return 1;
}

export void make_windows()
{
    detect_system();
    build_platform("make windows", "windows");
    finish();
}

export void make_arm_linux()
{
    detect_system();
    build_platform("make arm-linux", "arm-linux");
    finish();
}

export void make_android()
{
    detect_system();
    build_platform("make android", "android");
    finish();
}

export void make_webassembly()
{
    detect_system();
    if (build_platform("make webassembly", "web"))
    {
        print("Press run webserver to open build/web in a browser.");
        finish();
        Webserver();
        return;
    }
    finish();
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

// Removes what the builds made, and nothing else.
export void make_clean()
{
    detect_system();
    if (open_shell() == 0)
    {
        finish();
        return;
    }
    print("make clean: removing the build folders");
    run_quiet(cmd_stop_web_server());
    if (run_step("$ ", cmd_remove_folders("build/windows build/arm-linux build/android build/web")) != 0)
    {
        fail("make clean could not remove every build folder.\nThe messages are in the console.");
    }
    else
    {
        DeleteFile("build/webserver.log");
        print("make clean: done");
    }
    DeleteFile(step_file);
    // The build folder itself goes only when nothing else is left in it.
    send(cmd_remove_empty_folder("build") + "\n");
    close_shell();
    while (cmdisdone() == 0)
        sleep(20);
    finish();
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
    if (MessageBoxYesNo("Download the engine from the address in " + url_file + "\nand unpack it into the " + engine + " folder?") == 0)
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
