// The machine record: loading and its checks, thread slots and the stack layout, host calls and
// their budget, pausing, breakpoints and signals.
#include <gtest/gtest.h>

#include "script/assembler/instruction_table.h"
#include "vm_test_support.h"

namespace lq::test {
namespace {

// Raw numbers for emit, used where a test needs code the assembler would not produce, such as MUL
// with IP as its destination or a constant offset outside its section.
constexpr int32_t kOpMov = static_cast<int32_t>(Opcode::MOV);
constexpr int32_t kOpAdd = static_cast<int32_t>(Opcode::ADD);
constexpr int32_t kOpMul = static_cast<int32_t>(Opcode::MUL);
constexpr int32_t kOpRet = static_cast<int32_t>(Opcode::RET);
constexpr int32_t kOpNop = static_cast<int32_t>(Opcode::NOP);
// Operands are written as pairs of one of these codes and a value: {kReg, 1} is R1 and {kImm, 7}
// the integer 7. For kStr and kMem the value is a byte offset into the string or memory section.
constexpr int32_t kReg = static_cast<int32_t>(OperandCode::Register);
constexpr int32_t kImm = static_cast<int32_t>(OperandCode::Int);
constexpr int32_t kIP = static_cast<int32_t>(OperandCode::IP);
constexpr int32_t kStr = static_cast<int32_t>(OperandCode::String);
constexpr int32_t kMem = static_cast<int32_t>(OperandCode::Memory);

// Passes on the result of vm_load, which is zero when the image is refused.
int32_t load(VirtualMachine* vm, MemoryPool* pool, const std::vector<uint8_t>& image) {
    return vm_load(vm, pool, image.data(), static_cast<int32_t>(image.size()));
}

// MAIN: MOV R1,7; RET
ImageLayout small_program() {
    // An instruction takes 4 bytes plus 4 for each operand, so the code is 16 bytes: the MOV at 0
    // and the RET at 12. The case with the shortened last instruction depends on these sizes.
    ImageLayout layout;
    layout.exports = {{"MAIN", 0}};
    emit(layout.code, kOpMov, {{kReg, 1}, {kImm, 7}});
    emit(layout.code, kOpRet);
    return layout;
}

TEST(VmLoad, LaysOutGlobalsAndOneStackPerSlot) {
    AsmMachine m(".GLOBAL 10\n.STACK 100\n.THREAD 3\nEXPORT FUNCTION MAIN:\nRET\n");
    ASSERT_TRUE(m.loaded);
    // 10 globals and 3 stacks of 100 cells.
    EXPECT_EQ(m.vm.cell_count, 310);
    // -1 marks an unused breakpoint, since 0 is a valid code address.
    for (int32_t b : m.vm.breakpoints)
        EXPECT_EQ(b, -1);
    for (int32_t slot = 0; slot < 3; ++slot)
        EXPECT_FALSE(m.thread(slot).active);
    // Slot t starts one above its highest cell and pushes the return address -1.
    ASSERT_TRUE(vm_begin_thread(&m.vm, 2, "main"));
    // The stacks are handed out from the top of memory downwards: slot t has its bp at 310 - 100 *
    // t, so slot 2 gets 110 and its cells are 10 to 109, directly above the globals.
    EXPECT_EQ(m.thread(2).bp, 110);
    EXPECT_EQ(m.thread(2).sp, 109);
    EXPECT_EQ(describe(m.vm.cells[109]), "int -1");
    // Export names are matched without regard to case; the call for slot 2 used the lower-case
    // name.
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "MAIN"));
    EXPECT_EQ(m.thread(0).bp, 310);
}

// An exported _BOOT runs to its end inside the load, so its effect on the globals is visible
// before a thread is begun. It must leave slot 0 free and the machine ready to run.
TEST(VmLoad, RunsBootAtLoadAndNeedsNone) {
    AsmMachine with_boot(".GLOBAL 1\nEXPORT FUNCTION _BOOT:\nMOV GLOBAL[0],\"hi\"\nRET\n");
    ASSERT_TRUE(with_boot.loaded);
    EXPECT_EQ(describe(with_boot.vm.cells[0]), "str \"hi\"");
    EXPECT_FALSE(with_boot.thread(0).active);
    EXPECT_FALSE(with_boot.vm.halted);

    AsmMachine without(".GLOBAL 1\nEXPORT FUNCTION MAIN:\nRET\n");
    ASSERT_TRUE(without.loaded);
    EXPECT_FALSE(without.thread(0).active);

    // A failing boot does not fail the load; it leaves the machine halted at the error.
    AsmMachine failing("EXPORT FUNCTION _BOOT:\nNOP\nDIV R1,0\nRET\n");
    ASSERT_TRUE(failing.loaded);
    EXPECT_TRUE(failing.vm.halted);
    EXPECT_STREQ(failing.vm.error_message, "Divide by zero error");
    // The DIV stands at 4, after the 4-byte NOP, so the recorded address is that of the failing
    // instruction and not of the next one.
    EXPECT_EQ(failing.vm.error_address, 4);
}

// Each case damages a copy of one good image in a single respect. A refused load must leave the
// record empty and return to the pool whatever it had taken, so the same record and pool can serve
// the next case.
TEST(VmLoad, RejectsBrokenImagesWithoutReadingOutsideThem) {
    struct Broken {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*damage)(std::vector<uint8_t>&);
        // Set where the checksum has to be recomputed after the damage; otherwise the load would
        // fail on the checksum and the check meant by the case would never be reached.
        bool fix_crc;
    };
    const Broken cases[] = {
        {"83 bytes", [](std::vector<uint8_t>& i) { i.resize(83); }, false},
        {"no thread slot", [](std::vector<uint8_t>& i) { set_u32(i, kImageThreadCountOffset, 0); },
         true},
        {"wrong magic", [](std::vector<uint8_t>& i) { i[1] = 'B'; }, true},
        {"wrong checksum", [](std::vector<uint8_t>& i) { i.back() ^= 1; }, false},
        // The rest carry a valid checksum over bad sizes.
        {"code beyond the image",
         [](std::vector<uint8_t>& i) { set_u32(i, kImageCodeSizeOffset, 4096); }, true},
        {"strings beyond the image",
         [](std::vector<uint8_t>& i) { set_u32(i, kImageStringsSizeOffset, 0x7FFFFFF0); }, true},
        {"exports beyond the image",
         [](std::vector<uint8_t>& i) { set_u32(i, kImageExportCountOffset, 1000); }, true},
        {"negative host count",
         [](std::vector<uint8_t>& i) { set_u32(i, kImageHostCountOffset, 0xFFFFFFFF); }, true},
        {"last instruction cut short",
         [](std::vector<uint8_t>& i) {
             // The code is 16 bytes, a MOV of 12 and a RET of 4. Declaring 8 ends it inside the
             // MOV, and shortening the image by the same 8 bytes keeps its total length in step
             // with the sizes it declares.
             i.resize(i.size() - 8);
             set_u32(i, kImageCodeSizeOffset, 8);
         },
         true},
        {"threads times stack overflows",
         [](std::vector<uint8_t>& i) {
             // 0x10000 times 0x10000 is 2 to the power 32, which is 0 in 32 bits. A product that
             // is not widened would look like a machine without any stack.
             set_u32(i, kImageThreadCountOffset, 0x10000);
             set_u32(i, kImageStackSizeOffset, 0x10000);
         },
         true},
        {"cells too many for memory",
         [](std::vector<uint8_t>& i) { set_u32(i, kImageGlobalCountOffset, 0x7FFFFFFF); }, true},
        {"negative stack size",
         [](std::vector<uint8_t>& i) { set_u32(i, kImageStackSizeOffset, 0xFFFFFFF0); }, true},
    };
    TestPool mem;
    const std::vector<uint8_t> good = build_image(small_program());
    VirtualMachine vm{};
    // The undamaged image has to load first; without that proof the refusals below could have some
    // other cause than the damage.
    ASSERT_TRUE(load(&vm, &mem.pool, good));
    vm_free(&vm);
    for (const Broken& c : cases) {
        std::vector<uint8_t> image = good;
        c.damage(image);
        if (c.fix_crc) fix_checksum(image);
        EXPECT_FALSE(load(&vm, &mem.pool, image)) << c.what;
        EXPECT_EQ(vm.cells, nullptr) << c.what;
        EXPECT_EQ(vm.code_size, 0) << c.what;
    }
    // Covers the good load and all the refused ones together, so a block kept by any of them shows
    // up here.
    EXPECT_EQ(mem.pool.alloc_count, 0);
}

// The loader accepts this image although its operands are wrong; the offsets are checked when an
// instruction reads them. A constant that cannot be read gives integer 0 and the thread runs on to
// its RET.
TEST(VmLoad, ReadsConstantsOnlyInsideTheirSections) {
    // A string section without its final zero and operands pointing past both sections.
    ImageLayout layout;
    layout.exports = {{"MAIN", 0}};
    // No zero follows the b, so the end of the section has to end the text.
    layout.strings = {'a', 'b'};
    // Each block is a 4-byte length, low byte first, followed by its bytes. The one at offset 0
    // has length 2 and holds 0A 0B. The one at offset 6 claims 9 bytes, but the section ends at
    // 10, right after its length word.
    layout.memory = {2, 0, 0, 0, 0x0A, 0x0B, 9, 0, 0, 0};
    emit(layout.code, kOpMov, {{kReg, 1}, {kStr, 0}});
    // Offset 2 equals the size of the section, the first position outside it.
    emit(layout.code, kOpMov, {{kReg, 2}, {kStr, 2}});
    emit(layout.code, kOpMov, {{kReg, 3}, {kMem, 0}});
    emit(layout.code, kOpMov, {{kReg, 4}, {kMem, 6}});
    // A negative offset has to be caught as well, not only one that is too large.
    emit(layout.code, kOpMov, {{kReg, 5}, {kMem, -4}});
    emit(layout.code, kOpRet);
    TestPool mem;
    VirtualMachine vm{};
    ASSERT_TRUE(load(&vm, &mem.pool, build_image(layout)));
    ASSERT_TRUE(vm_begin_thread(&vm, 0, "main"));
    EXPECT_EQ(vm_run(&vm, -1), RunResult::RunThreadEnded);
    const VmValue* r = vm.threads[0].registers;
    EXPECT_EQ(describe(r[1]), "str \"ab\"");
    EXPECT_EQ(describe(r[2]), "int 0");
    EXPECT_EQ(describe(r[3]), "mem 0A 0B");
    EXPECT_EQ(describe(r[4]), "int 0"); // its length word claims 9 bytes
    EXPECT_EQ(describe(r[5]), "int 0");
    vm_free(&vm);
    EXPECT_EQ(mem.pool.alloc_count, 0);
}

// Code that cannot be decoded passes the load and fails only when it is reached. The stop is an
// error without a message, and the thread stays active, so its state can still be inspected.
TEST(VmRun, StopsSilentlyOnUndecodableInstructions) {
    struct Bad {
        const char* what;
        std::vector<uint8_t> code;
    };
    // After the NOP ip is 4, the size of the code, and no instruction is left to fetch.
    std::vector<uint8_t> no_ret;
    emit(no_ret, kOpNop);
    std::vector<uint8_t> opcode_0 = {0, 0, 0, 0};
    std::vector<uint8_t> opcode_67 = {67, 0, 0, 0};
    std::vector<uint8_t> ip_destination;
    emit(ip_destination, kOpMul, {{kIP, 0}, {kImm, 2}});
    // A jump into the middle of the last instruction would decode past the code.
    std::vector<uint8_t> into_middle;
    // The second MOV occupies 12 to 23, so address 20 is its last operand. That word holds the
    // number of MOV, which makes it look like the start of another 12-byte instruction with only 4
    // bytes left.
    emit(into_middle, kOpMov, {{kIP, 0}, {kImm, 20}});
    emit(into_middle, kOpMov, {{kReg, 1}, {kImm, static_cast<int32_t>(kOpMov)}});
    const Bad cases[] = {
        {"running off the end", no_ret},
        {"opcode 0", opcode_0},
        {"opcode 67", opcode_67},
        {"IP as destination of MUL", ip_destination},
        {"jump into an instruction", into_middle},
    };
    for (const Bad& c : cases) {
        ImageLayout layout;
        layout.exports = {{"MAIN", 0}};
        layout.code = c.code;
        TestPool mem;
        VirtualMachine vm{};
        ASSERT_TRUE(load(&vm, &mem.pool, build_image(layout))) << c.what;
        ASSERT_TRUE(vm_begin_thread(&vm, 0, "MAIN")) << c.what;
        EXPECT_EQ(vm_run(&vm, -1), RunResult::RunError) << c.what;
        EXPECT_TRUE(vm.halted) << c.what;
        // No message is what tells this stop from the errors that instructions report themselves.
        EXPECT_EQ(vm.error_message, nullptr) << c.what;
        EXPECT_TRUE(vm.threads[0].active) << c.what;
        vm_free(&vm);
    }
}

TEST(VmRun, PopIntoIpJumpsAndWantsAnInteger) {
    // The assembler offers no POP IP; the machine still honours it.
    const int32_t pop = static_cast<int32_t>(Opcode::POP);
    const int32_t push = static_cast<int32_t>(Opcode::PUSH);
    ImageLayout layout;
    // BAD starts at 36, the address noted beside its PUSH below. The entry must be adjusted if the
    // code before it changes length.
    layout.exports = {{"MAIN", 0}, {"BAD", 36}};
    layout.strings = {'x', 0};
    // The value pushed is the address of the RET. POP into IP goes there directly, so the MOV at
    // 16 is skipped and R1 keeps its 0.
    emit(layout.code, push, {{kImm, 32}});             // 0
    emit(layout.code, pop, {{kIP, 0}});                // 8
    emit(layout.code, kOpMov, {{kReg, 1}, {kImm, 1}}); // 16
    emit(layout.code, kOpNop);                         // 28
    emit(layout.code, kOpRet);                         // 32
    // Offset 0 in the string section is the text "x", which cannot serve as an address, so the POP
    // that follows must fail.
    emit(layout.code, push, {{kStr, 0}});              // 36
    emit(layout.code, pop, {{kIP, 0}});                // 44
    TestPool mem;
    VirtualMachine vm{};
    ASSERT_TRUE(load(&vm, &mem.pool, build_image(layout)));
    ASSERT_TRUE(vm_begin_thread(&vm, 0, "main"));
    EXPECT_EQ(vm_run(&vm, -1), RunResult::RunThreadEnded);
    EXPECT_EQ(describe(vm.threads[0].registers[1]), "int 0");
    ASSERT_TRUE(vm_begin_thread(&vm, 0, "bad"));
    EXPECT_EQ(vm_run(&vm, -1), RunResult::RunError);
    EXPECT_STREQ(vm.error_message, "POP error");
    vm_free(&vm);
}

TEST(VmThreads, BeginThreadFindsExportsAndRefusesBusyOrInvalidSlots) {
    AsmMachine m(".THREAD 2\nEXPORT FUNCTION MAIN:\nRET\nFUNCTION HIDDEN:\nRET\n");
    ASSERT_TRUE(m.loaded);
    // HIDDEN is declared without EXPORT, so it cannot be found by name from outside.
    EXPECT_FALSE(vm_begin_thread(&m.vm, 0, "hidden"));
    // Two threads give the slots 0 and 1, so 2 is the first number past the end.
    EXPECT_FALSE(vm_begin_thread(&m.vm, 2, "main"));
    EXPECT_FALSE(vm_begin_thread(&m.vm, -1, "main"));
    EXPECT_TRUE(vm_begin_thread(&m.vm, 1, "main"));
    // With no running thread before, the new one becomes current.
    EXPECT_EQ(m.vm.current_thread, 1);
    // The slot is still active; starting again would overwrite a running thread.
    EXPECT_FALSE(vm_begin_thread(&m.vm, 1, "main"));
    // A running current thread stays current.
    EXPECT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    EXPECT_EQ(m.vm.current_thread, 1);
}

// MAIN leaves two texts on its stack when it jumps to -1, so ending the thread has to release
// them. BACK then takes the same slot and removes its own value, which leaves -1 on top for RET.
TEST(VmThreads, EndingReleasesTheStackAndFreesTheSlot) {
    AsmMachine m(".STACK 8\nEXPORT FUNCTION MAIN:\nPUSH \"a\"\nPUSH \"b\"\nMOV IP,-1\n"
                 "EXPORT FUNCTION BACK:\nPUSH 1\nPOPN 1\nRET\n");
    ASSERT_TRUE(m.loaded);
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    EXPECT_EQ(vm_run(&m.vm, -1), RunResult::RunThreadEnded);
    EXPECT_FALSE(m.thread().active);
    // There are no globals and one stack of 8 cells, so 8 is the empty position, one above the
    // last cell. The return address is gone as well.
    EXPECT_EQ(m.thread().sp, 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(describe(m.vm.cells[i]), "int 0");
    // The slot is reused, and RET to the pushed -1 ends the thread as well.
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "back"));
    EXPECT_EQ(vm_run(&m.vm, -1), RunResult::RunThreadEnded);
    // Running a machine whose thread has already ended reports the same result again and does not
    // count as an error.
    EXPECT_EQ(vm_run(&m.vm, -1), RunResult::RunThreadEnded);
    EXPECT_FALSE(m.vm.halted);
    vm_free(&m.vm);
    EXPECT_EQ(m.mem.pool.alloc_count, 0);
}

// Appends instead of assigning, so a second report of the same error would change the text and
// fail the comparison. The user pointer must be a std::string that outlives the run.
void record_error(VirtualMachine*, const char* message, void* user) {
    *static_cast<std::string*>(user) += message != nullptr ? message : "(silent)";
}

// After an error nothing is unwound: ip, sp and the stack stay as they were at the failing
// instruction.
TEST(VmThreads, ErrorsHaltTheMachineButKeepTheThread) {
    AsmMachine m("EXPORT FUNCTION MAIN:\nPUSH \"keep\"\nMOV R1,1\nDIV R1,0\nRET\n");
    std::string reported;
    m.vm.error_hook = record_error;
    m.vm.error_user = &reported;
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    const int32_t sp = m.vm.cell_count - 2; // below the return address
    EXPECT_EQ(vm_run(&m.vm, -1), RunResult::RunError);
    EXPECT_TRUE(m.vm.halted);
    EXPECT_TRUE(m.thread().active);
    // PUSH takes 8 bytes and MOV 12, so the DIV stands at 20.
    EXPECT_EQ(m.thread().ip, 20);
    EXPECT_EQ(m.thread().sp, sp);
    EXPECT_EQ(describe(m.vm.cells[sp]), "str \"keep\"");
    EXPECT_EQ(reported, "Divide by zero error");
    // The halted machine refuses to go on. It answers RunPaused rather than repeating the error.
    EXPECT_EQ(vm_run(&m.vm, -1), RunResult::RunPaused);
}

// With a single cell the return address already fills the stack and sp is 0. A push from outside
// must then neither move sp below 0 nor overwrite the -1 that ends the thread.
TEST(VmThreads, PushAtTheBottomOfMemoryChangesNothing) {
    AsmMachine m(".STACK 1\nEXPORT FUNCTION MAIN:\nRET\n");
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    EXPECT_EQ(m.thread().sp, 0);
    const VmValue v = value_int(5);
    vm_push(&m.vm, &v);
    EXPECT_EQ(m.thread().sp, 0);
    EXPECT_EQ(describe(m.vm.cells[0]), "int -1");
}

TEST(VmRun, BudgetEndsTheSliceAndPausesForHaltSuspendAndSleep) {
    AsmMachine m("EXPORT FUNCTION MAIN:\nL:\nADD R0,1\nJMP L\n");
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    // A budget of 0 runs nothing, while -1 means no limit; the two must not be mixed up.
    EXPECT_EQ(vm_run(&m.vm, 0), RunResult::RunSliceDone);
    EXPECT_EQ(vm_run(&m.vm, 5), RunResult::RunSliceDone);
    // Five units are ADD, JMP, ADD, JMP, ADD, so R0 has been raised three times.
    EXPECT_EQ(describe(m.reg(0)), "int 3");
    m.thread().sleep_ms = 10;
    // Sleep is reported as blocked, but suspension and vm_pause are reported as paused, so a
    // caller can tell the two kinds of waiting apart.
    EXPECT_EQ(vm_run(&m.vm, 5), RunResult::RunBlocked);
    m.thread().sleep_ms = 0;
    m.thread().suspended = 1;
    EXPECT_EQ(vm_run(&m.vm, 5), RunResult::RunPaused);
    m.thread().suspended = 0;
    vm_pause(&m.vm);
    EXPECT_EQ(vm_run(&m.vm, 5), RunResult::RunPaused);
    // None of the three refused slices ran an instruction.
    EXPECT_EQ(describe(m.reg(0)), "int 3");
}

// Settings for probe_host and what it saw. The defaults describe an ordinary call: cost 1, with no
// sleep, suspension or halt.
struct HostProbe {
    // Returned from the host function; 0 reports a failed call.
    int32_t cost = 1;
    int32_t calls = 0;
    std::string args;
    int32_t sleep = 0;
    int32_t suspend = 0;
    int32_t halt = 0;
};

int32_t probe_host(VirtualMachine* vm, void* user) {
    auto* probe = static_cast<HostProbe*>(user);
    ++probe->calls;
    // Argument 0 is the value at sp, the last one pushed. The index 100000 lies far outside the
    // cells and must read as integer 0.
    probe->args = describe(*vm_arg(vm, 0)) + ", " + describe(*vm_arg(vm, 1)) + ", " +
                  describe(*vm_arg(vm, 100000));
    ScriptThread* t = vm_current(vm);
    // Written on each call, so with the default settings both are simply set to 0 and the thread
    // goes on.
    t->sleep_ms = probe->sleep;
    t->suspended = probe->suspend;
    if (probe->halt) vm_pause(vm);
    // Puts the result in R1. If the text cannot be stored, the call is reported as failed.
    if (!vm_return_string(vm, "back")) return 0;
    return probe->cost;
}

TEST(VmHosts, RegisterBindsByNameWithoutTheDollar) {
    AsmMachine m("EXPORT FUNCTION MAIN:\nCALL $PRINT\nRET\n");
    HostProbe probe;
    EXPECT_TRUE(vm_register_host(&m.vm, "print", probe_host, &probe));
    // The program never calls $GETS, so there is no entry to bind and registration reports that.
    EXPECT_FALSE(vm_register_host(&m.vm, "gets", probe_host, &probe));
    EXPECT_STREQ(m.vm.hosts[0].name, "$PRINT");
    EXPECT_EQ(m.vm.hosts[0].user, &probe);
}

// The host reads its arguments but does not remove them; the script does so with POPN 2. Without
// that RET would find the text "x" instead of the return address.
TEST(VmHosts, ArgumentsSitAtSpAndTheResultLandsInR1) {
    AsmMachine m("EXPORT FUNCTION MAIN:\nPUSH 7\nPUSH \"x\"\nCALL $PROBE\nPOPN 2\nRET\n");
    HostProbe probe;
    ASSERT_TRUE(vm_register_host(&m.vm, "probe", probe_host, &probe));
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    EXPECT_EQ(vm_run(&m.vm, -1), RunResult::RunThreadEnded);
    EXPECT_EQ(probe.args, "str \"x\", int 7, int 0");
    EXPECT_EQ(describe(m.reg(1)), "str \"back\"");
}

TEST(VmHosts, CallCostIsChargedAgainstTheBudget) {
    // After the CALL, every remaining unit of the slice runs one ADD.
    std::string text = "EXPORT FUNCTION MAIN:\nCALL $PROBE\n";
    for (int i = 0; i < 30; ++i)
        text += "ADD R0,1\n";
    text += "RET\n";
    struct Case {
        int32_t budget; // before the CALL
        // A cost above 1 is taken from what is left after the CALL has used its own unit: 11 - 1 -
        // 5 leaves 5 for the ADDs.
        int32_t cost;
        int32_t adds;
    };
    const Case cases[] = {
        {4, 5, 0},                // 3 left after the CALL, cost 5: the slice ends with the call
        {11, 5, 5},               // 10 left, cost 5: 5 remain
        {11, 1, 10},              // an ordinary call costs only its own unit
        {4, 3, 0},                // exactly the budget left
        {1, 5, 0},   {-1, 5, 30}, // no limit
    };
    for (const Case& c : cases) {
        AsmMachine m(text);
        HostProbe probe;
        probe.cost = c.cost;
        ASSERT_TRUE(vm_register_host(&m.vm, "probe", probe_host, &probe));
        ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
        (void)vm_run(&m.vm, c.budget);
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(describe(m.reg(0)), "int " + std::to_string(c.adds))
            << "budget " << c.budget << " cost " << c.cost;
        // The CALL takes 8 bytes and each ADD 12. Without a limit this gives 8 + 360 = 368, the
        // address of the RET, so ending the thread leaves ip there.
        EXPECT_EQ(m.thread().ip, 8 + 12 * c.adds);
    }
}

// The host acts on the thread or the machine while the run is in progress, and the run has to
// notice it directly after the call, even without a budget limit.
TEST(VmHosts, HostCanSleepSuspendHaltOrFail) {
    const std::string text = "EXPORT FUNCTION MAIN:\nCALL $PROBE\nMOV R0,1\nRET\n";
    struct Case {
        int32_t sleep, suspend, halt, cost;
        RunResult result;
        const char* message;
    };
    const Case cases[] = {
        {20, 0, 0, 1, RunResult::RunBlocked, nullptr},
        {0, 1, 0, 1, RunResult::RunPaused, nullptr},
        {0, 0, 1, 1, RunResult::RunPaused, nullptr},
        {0, 0, 0, 0, RunResult::RunError, "CALL function crash"},
    };
    for (const Case& c : cases) {
        AsmMachine m(text);
        HostProbe probe;
        probe.sleep = c.sleep;
        probe.suspend = c.suspend;
        probe.halt = c.halt;
        probe.cost = c.cost;
        ASSERT_TRUE(vm_register_host(&m.vm, "probe", probe_host, &probe));
        ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
        EXPECT_EQ(vm_run(&m.vm, -1), c.result);
        // The instruction after the CALL has not run in any of the cases.
        EXPECT_EQ(describe(m.reg(0)), "int 0");
        if (c.message != nullptr) {
            EXPECT_STREQ(m.vm.error_message, c.message);
            // A failed call leaves ip on the CALL, so the error points to it. In the other cases
            // the call is complete and must not be repeated on resuming.
            EXPECT_EQ(m.thread().ip, 0);
        } else {
            EXPECT_EQ(m.thread().ip, 8); // past the CALL
        }
    }
}

TEST(VmDebug, BreakpointStopsUntilResumedOnceAndBpxHaltsOnlyInDebugMode) {
    AsmMachine m("EXPORT FUNCTION MAIN:\nL:\nADD R0,1\nJMP L\n");
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    // Any of the entries may be used. The address 0 is the ADD at the start of the loop.
    m.vm.breakpoints[5] = 0;
    EXPECT_EQ(vm_run(&m.vm, 100), RunResult::RunSliceDone); // no effect without debug mode
    m.vm.debug_enabled = 1;
    const int32_t before = m.reg(0).integer;
    // The 100 units before were 50 full rounds, so ip is back at 0 and the run stops before it
    // executes anything.
    EXPECT_EQ(vm_run(&m.vm, 100), RunResult::RunPaused);
    EXPECT_TRUE(m.vm.halted);
    m.vm.halted = 0;
    // Lets the instruction at the breakpoint run once. Without it the machine would stop at the
    // same address again and never move on.
    m.vm.resume_once = 1;
    EXPECT_EQ(vm_run(&m.vm, 100), RunResult::RunPaused);
    // One round, ADD and JMP, leads back to the breakpoint, so R0 has grown by exactly one. The
    // flag has been used up by then.
    EXPECT_EQ(m.reg(0).integer, before + 1);
    EXPECT_EQ(m.vm.resume_once, 0);

    AsmMachine bpx("EXPORT FUNCTION MAIN:\nBPX\nMOV R0,1\nRET\n");
    ASSERT_TRUE(vm_begin_thread(&bpx.vm, 0, "main"));
    bpx.vm.debug_enabled = 1;
    EXPECT_EQ(vm_run(&bpx.vm, -1), RunResult::RunPaused);
    // BPX halts after ip has moved past it, so clearing halted is enough to go on and resume_once
    // is not needed.
    EXPECT_EQ(bpx.thread().ip, 4);
    bpx.vm.halted = 0;
    EXPECT_EQ(vm_run(&bpx.vm, -1), RunResult::RunThreadEnded);
    EXPECT_EQ(describe(bpx.reg(0)), "int 1");
}

TEST(VmSignals, WaitBlocksWithoutAdvancingUntilSignalled) {
    AsmMachine m(".THREAD 2\nEXPORT FUNCTION WAITER:\nWAIT 3\nMOV R0,1\nRET\n"
                 "EXPORT FUNCTION SIGNALLER:\nSIGNAL 3,0\nRET\n");
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "waiter"));
    ASSERT_TRUE(vm_begin_thread(&m.vm, 1, "signaller"));
    // A signal that is not zero blocks its waiters; SIGNAL 3,0 in the second thread opens it.
    m.vm.signals[3] = 1;
    // vm_run runs only the current thread and the test has no scheduler, so it switches between
    // the two by hand.
    m.vm.current_thread = 0;
    EXPECT_EQ(vm_run(&m.vm, 10), RunResult::RunBlocked);
    // ip stays on the WAIT, so the next slice tests the signal again.
    EXPECT_EQ(m.thread(0).ip, 0);
    m.vm.current_thread = 1;
    EXPECT_EQ(vm_run(&m.vm, 10), RunResult::RunThreadEnded);
    m.vm.current_thread = 0;
    EXPECT_EQ(vm_run(&m.vm, 10), RunResult::RunThreadEnded);
    EXPECT_EQ(describe(m.reg(0, 0)), "int 1");
}

TEST(VmSignals, WaitOnTheLastUnitOfASliceGrantsOneMore) {
    AsmMachine m("EXPORT FUNCTION MAIN:\nWAIT 0\nMOV R0,1\nMOV R0,2\nRET\n");
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    EXPECT_EQ(vm_run(&m.vm, 1), RunResult::RunSliceDone);
    // The signal is 0, so WAIT passes and uses the only unit. The extra unit runs MOV R0,1 but not
    // MOV R0,2.
    EXPECT_EQ(describe(m.reg(0)), "int 1");
}

TEST(VmFree, ReturnsEveryBlock) {
    AsmMachine m(".GLOBAL 2\nEXPORT FUNCTION MAIN:\nMOV GLOBAL[0],\"text\"\nMOV R2,@0A0B@\n"
                 "PUSH R2\nRET\n");
    ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
    // Three units run both MOVs and the PUSH but not the RET. The thread is therefore still
    // active, with a text in a global, a block in a register and its copy on the stack, and
    // vm_free has to find all three.
    EXPECT_EQ(vm_run(&m.vm, 3), RunResult::RunSliceDone);
    vm_free(&m.vm);
    EXPECT_EQ(m.mem.pool.alloc_count, 0);
    // The record is emptied as well, so it does not keep a pointer to released memory.
    EXPECT_EQ(m.vm.cells, nullptr);
    EXPECT_EQ(m.vm.thread_count, 0);
}

} // namespace
} // namespace lq::test
