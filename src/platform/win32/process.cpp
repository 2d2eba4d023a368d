// The command processor on Windows: cmd.exe with its standard input and output on anonymous
// pipes.
//
// The launcher's read end is in PIPE_NOWAIT mode, so a read of an empty pipe fails at once and
// the update thread never waits for output. A waiter thread blocks on the process handle; when
// cmd.exe ends it closes its handles and the input pipe under the record's lock (so never in the
// middle of a write) and publishes the "ended" mark. The output pipe stays open until its last
// bytes have been read, so the end of a command's output is never lost.
//
// cmd.exe runs in a job object of its own, which everything it starts joins too, so that
// platform_process_terminate can end the whole tree at once. The job ends its processes when its
// last handle closes, and only the program holds one: however the program ends, the system
// closes it and nothing the processor started outlives the program. A job whose processor has
// ended while something it started still runs (a web server in the background) keeps its handle
// until the program ends.
#include <windows.h>

#include <atomic>
#include <new>

#include "platform/platform.h"
#include "platform/win32/wait.h"

namespace lq {

// The program every command runs in. A fixed setting of the launcher, like its asset paths.
constexpr const char* kCommandProcessor = "C:\\Windows\\System32\\cmd.exe";
// The console shows UTF-8: the processor's console code page is UTF-8 before the first command,
// so cmd.exe and the programs that write in the console's code page write UTF-8 into the pipe.
constexpr char kProcessorStart[] = "cmd.exe /K chcp 65001 >nul";

struct PlatformProcess {
    CRITICAL_SECTION lock;
    HANDLE process;
    HANDLE job;         // cmd.exe and its descendants; none when the system refused one
    HANDLE main_thread; // the process's first thread
    HANDLE read_end;    // the launcher's end of cmd.exe's output
    HANDLE write_end;   // the launcher's end of cmd.exe's input
    HANDLE waiter;
    std::atomic<int> ended;
    // Two owners: the launcher (until platform_process_release) and the waiter thread.
    std::atomic<int> owners;
    PlatformProcess* next_started; // the program's list of processors
};

namespace {

void close_handle(HANDLE* handle) {
    if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
    *handle = nullptr;
}

// Every processor record of the program, so that all of them can be ended on the way out. A
// record leaves the list (under its lock) before it is freed.
SRWLOCK processor_list_lock = SRWLOCK_INIT;
PlatformProcess* processor_list = nullptr;

void drop_owner(PlatformProcess* process) {
    if (process->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    AcquireSRWLockExclusive(&processor_list_lock);
    for (PlatformProcess** link = &processor_list; *link != nullptr;
         link = &(*link)->next_started) {
        if (*link == process) {
            *link = process->next_started;
            break;
        }
    }
    ReleaseSRWLockExclusive(&processor_list_lock);
    close_handle(&process->read_end);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (process->job != nullptr &&
        QueryInformationJobObject(process->job, JobObjectBasicAccountingInformation, &accounting,
                                  sizeof accounting, nullptr) != 0 &&
        accounting.ActiveProcesses > 0) {
        process->job = nullptr; // closed with the program, which ends what still runs in it
    }
    close_handle(&process->job);
    DeleteCriticalSection(&process->lock);
    delete process;
}

DWORD WINAPI wait_for_end(void* user) {
    auto* process = static_cast<PlatformProcess*>(user);
    WaitForSingleObject(process->process, INFINITE);
    EnterCriticalSection(&process->lock);
    close_handle(&process->process);
    close_handle(&process->main_thread);
    close_handle(&process->write_end);
    close_handle(&process->waiter);
    process->ended.store(1, std::memory_order_release);
    LeaveCriticalSection(&process->lock);
    drop_owner(process);
    return 0;
}

} // namespace

PlatformProcess* platform_process_start() {
    // The child inherits its ends of both pipes; the launcher's ends are made private below.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_input = nullptr;  // cmd.exe reads it
    HANDLE write_end = nullptr;    // the launcher writes it
    HANDLE read_end = nullptr;     // the launcher reads it
    HANDLE child_output = nullptr; // cmd.exe writes it
    if (CreatePipe(&child_input, &write_end, &inherit, 0) == 0) return nullptr;
    if (CreatePipe(&read_end, &child_output, &inherit, 0) == 0) {
        close_handle(&child_input);
        close_handle(&write_end);
        return nullptr;
    }
    auto fail = [&]() -> PlatformProcess* {
        close_handle(&child_input);
        close_handle(&write_end);
        close_handle(&read_end);
        close_handle(&child_output);
        return nullptr;
    };
    DWORD no_wait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (SetNamedPipeHandleState(read_end, &no_wait, nullptr, nullptr) == 0) return fail();
    if (SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0) == 0 ||
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) == 0) {
        return fail();
    }

    // Hidden, with the two pipes as standard input and output; standard error goes nowhere.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = nullptr;
    // Started suspended so that it is in the job before it can start anything. Without a job
    // (a system that refuses nested jobs) it still runs; terminate then ends cmd.exe alone.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                                  sizeof limits) == 0) {
        close_handle(&job);
        job = CreateJobObjectA(nullptr, nullptr);
    }
    PROCESS_INFORMATION started{};
    char command_line[sizeof kProcessorStart];
    for (size_t i = 0; i < sizeof kProcessorStart; ++i)
        command_line[i] = kProcessorStart[i];
    if (CreateProcessA(kCommandProcessor, command_line, nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                       nullptr, nullptr, &startup, &started) == 0) {
        close_handle(&job);
        return fail();
    }
    if (job != nullptr && AssignProcessToJobObject(job, started.hProcess) == 0) close_handle(&job);
    ResumeThread(started.hThread);
    close_handle(&child_input);
    close_handle(&child_output);

    auto* process = new (std::nothrow) PlatformProcess{};
    if (process == nullptr) {
        // Without a record nobody could wait for it: the processor is stopped again.
        TerminateProcess(started.hProcess, 1);
        close_handle(&started.hProcess);
        close_handle(&started.hThread);
        close_handle(&job);
        return fail();
    }
    InitializeCriticalSection(&process->lock);
    process->process = started.hProcess;
    process->job = job;
    process->main_thread = started.hThread;
    process->read_end = read_end;
    process->write_end = write_end;
    process->ended.store(0, std::memory_order_relaxed);
    process->owners.store(2, std::memory_order_relaxed);
    AcquireSRWLockExclusive(&processor_list_lock);
    process->next_started = processor_list;
    processor_list = process;
    ReleaseSRWLockExclusive(&processor_list_lock);
    // The waiter may already run and close its handle: it is stored under the lock.
    EnterCriticalSection(&process->lock);
    process->waiter = CreateThread(nullptr, 0, wait_for_end, process, 0, nullptr);
    bool waiting = process->waiter != nullptr;
    LeaveCriticalSection(&process->lock);
    if (!waiting) {
        AcquireSRWLockExclusive(&processor_list_lock);
        processor_list = process->next_started;
        ReleaseSRWLockExclusive(&processor_list_lock);
        TerminateProcess(started.hProcess, 1);
        close_handle(&process->process);
        close_handle(&process->main_thread);
        close_handle(&process->read_end);
        close_handle(&process->write_end);
        close_handle(&process->job);
        DeleteCriticalSection(&process->lock);
        delete process;
        return nullptr;
    }
    // Its output wakes the update thread from its wait.
    wait_watch_output(process->read_end);
    return process;
}

int32_t platform_process_read(PlatformProcess* process, void* buffer, int32_t size) {
    if (process == nullptr || size <= 0) return 0;
    EnterCriticalSection(&process->lock);
    DWORD got = 0;
    // An empty pipe fails at once (ERROR_NO_DATA), as does one whose writer has gone.
    BOOL ok = process->read_end != nullptr &&
              ReadFile(process->read_end, buffer, static_cast<DWORD>(size), &got, nullptr);
    if (!ok && process->read_end != nullptr && GetLastError() == ERROR_BROKEN_PIPE) {
        // Every writer has gone and the pipe is empty: the output is complete.
        wait_forget_output(process->read_end);
        close_handle(&process->read_end);
    }
    LeaveCriticalSection(&process->lock);
    return ok ? static_cast<int32_t>(got) : 0;
}

void platform_process_write(PlatformProcess* process, const void* data, int32_t size) {
    if (process == nullptr || size <= 0) return;
    EnterCriticalSection(&process->lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0 && process->write_end != nullptr) {
        DWORD put = 0;
        if (WriteFile(process->write_end, bytes, static_cast<DWORD>(size), &put, nullptr) == 0 ||
            put == 0) {
            break;
        }
        bytes += put;
        size -= static_cast<int32_t>(put);
    }
    LeaveCriticalSection(&process->lock);
}

int32_t platform_process_ended(PlatformProcess* process) {
    return process == nullptr || process->ended.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

void platform_process_terminate(PlatformProcess* process) {
    if (process == nullptr) return;
    // The job handle stays until the record goes; the process handle is the waiter's, so it is
    // used under the lock, before the waiter has closed it.
    EnterCriticalSection(&process->lock);
    if (process->job != nullptr) {
        TerminateJobObject(process->job, 1);
    } else if (process->process != nullptr) {
        TerminateProcess(process->process, 1);
    }
    LeaveCriticalSection(&process->lock);
    // The waiter notices the end; once it has, the record says "ended" as after an exit.
    for (int i = 0; i < 200 && process->ended.load(std::memory_order_acquire) == 0; ++i) {
        Sleep(5);
    }
}

void platform_process_terminate_all() {
    // Records cannot be freed meanwhile: freeing one takes the list's lock first.
    AcquireSRWLockExclusive(&processor_list_lock);
    for (PlatformProcess* process = processor_list; process != nullptr;
         process = process->next_started) {
        platform_process_terminate(process);
    }
    ReleaseSRWLockExclusive(&processor_list_lock);
}

void platform_process_wait_group(PlatformProcess* process) {
    if (process == nullptr) return;
    // The job's members are waited for until all have ended, then the job is asked again (a
    // member may have started another meanwhile) until none is left. Without a job, the
    // processor's end is all there is to wait for.
    for (;;) {
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[MAXIMUM_WAIT_OBJECTS - 1];
        } ids{};
        EnterCriticalSection(&process->lock);
        const bool listed = process->job != nullptr &&
                            (QueryInformationJobObject(process->job, JobObjectBasicProcessIdList,
                                                       &ids, sizeof ids, nullptr) != 0 ||
                             GetLastError() == ERROR_MORE_DATA);
        LeaveCriticalSection(&process->lock);
        if (!listed) {
            while (process->ended.load(std::memory_order_acquire) == 0)
                Sleep(100);
            return;
        }
        HANDLE members[MAXIMUM_WAIT_OBJECTS];
        DWORD count = 0;
        for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && count < MAXIMUM_WAIT_OBJECTS;
             ++i) {
            HANDLE member =
                OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ids.list.ProcessIdList[i]));
            if (member == nullptr) continue; // gone already
            if (WaitForSingleObject(member, 0) == WAIT_TIMEOUT) {
                members[count++] = member;
            } else {
                CloseHandle(member);
            }
        }
        if (count == 0) return;
        WaitForMultipleObjects(count, members, TRUE, INFINITE);
        for (DWORD i = 0; i < count; ++i)
            CloseHandle(members[i]);
    }
}

void platform_process_release(PlatformProcess* process) {
    if (process == nullptr) return;
    // Nobody reads a forgotten processor's output: it must not keep ending the waits.
    EnterCriticalSection(&process->lock);
    if (process->read_end != nullptr) wait_forget_output(process->read_end);
    LeaveCriticalSection(&process->lock);
    drop_owner(process);
}

} // namespace lq
