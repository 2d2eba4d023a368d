// The pre-decoded machine against the simple interpreter: the same program runs on three
// machines, one through vm_run with threaded dispatch, one through vm_run with the plain loop
// and one through vm_run_single_step, in slices of every budget from 1 to 200 (and without a
// limit). After every slice the machines must agree on the result, the budget it used, the output,
// every thread's registers, ip, sp and bp, every cell, the signals and the last error with its
// address, so an instruction counted twice or not at all shows at the first boundary it crosses.
// A fourth machine runs a thread that is the only active one by vm_run_slices, several slices
// in one call; it is compared at the boundary where the others have run the same slices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../compiler/generated_script.h"
#include "../compiler/manual_examples.h"
#include "script/compiler/compile_job.h"
#include "vm_test_support.h"

namespace lq::test {
namespace {

constexpr uint32_t kMachinePool = 4u << 20;

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> compile_image(const std::vector<std::string>& sources) {
    TestPool scratch(32u << 20);
    CompileJob job;
    compile_job_init(&job, &scratch.pool);
    MemoryBuffer out;
    membuf_init(&scratch.pool, &out);
    std::vector<uint8_t> image;
    bool ok = true;
    for (const std::string& source : sources)
        ok = ok && compile_job_add_source(&job, source.c_str()) != 0;
    if (ok && compile_job_build(&job, &out, nullptr) != 0) {
        image.assign(out.data, out.data + out.used_size);
    }
    compile_job_free(&job);
    membuf_free(&out);
    return image;
}

struct Machine;

struct HostBinding {
    Machine* machine;
    int32_t index;
};

// One machine with every host bound to a recording stand-in: print and the host's name with
// its first argument go to the output, sleep and createthread act on the machine, and the cost
// of a call depends on the host so that charging is exercised too.
struct Machine {
    explicit Machine(const std::vector<uint8_t>& image, bool single_step, bool plain = false)
        : mem(kMachinePool), reference(single_step) {
        loaded = vm_load(&vm, &mem.pool, image.data(), static_cast<int32_t>(image.size()),
                         single_step ? 0 : -1) != 0;
        vm.plain_dispatch = plain ? 1 : 0;
    }
    ~Machine() { vm_free(&vm); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    RunResult run(int32_t budget) {
        return reference ? vm_run_single_step(&vm, budget) : vm_run(&vm, budget);
    }

    void bind_hosts() {
        bindings.resize(static_cast<size_t>(vm.host_count));
        for (int32_t i = 0; i < vm.host_count; ++i) {
            bindings[i] = {this, i};
            vm.hosts[i].callback = stand_in;
            vm.hosts[i].user = &bindings[i];
        }
    }

    static int32_t stand_in(VirtualMachine* vm, void* user) {
        const HostBinding* b = static_cast<HostBinding*>(user);
        Machine* m = b->machine;
        const std::string name = vm->hosts[b->index].name;
        const VmValue* arg = vm_arg(vm, 0);
        if (name == "$PRINT" && arg->type == ValueType::ValueString) {
            m->output += std::string(arg->string->text) + "\n";
        } else {
            m->output += name + "(" + describe(*arg) + ")\n";
        }
        if (name == "$SLEEP" && arg->type == ValueType::ValueInt) {
            vm_current(vm)->sleep_ms = arg->integer;
        }
        if (name == "$CREATETHREAD" && arg->type == ValueType::ValueString) {
            for (int32_t slot = 0; slot < vm->thread_count; ++slot) {
                if (!vm->threads[slot].active) {
                    vm_return_int(vm, vm_begin_thread(vm, slot, arg->string->text));
                    return 1;
                }
            }
        }
        if (name == "$GETS" || name == "$DIRECTORYFILENAME") {
            (void)vm_return_string(vm, "line");
            return 1;
        }
        vm_return_int(vm, b->index & 1);
        return 1 + b->index % 3;
    }

    TestPool mem;
    VirtualMachine vm{};
    bool reference;
    bool loaded = false;
    std::string output;
    std::vector<HostBinding> bindings;
};

std::string describe_state(Machine& m, RunResult result) {
    const VirtualMachine& vm = m.vm;
    std::ostringstream s;
    s << "result " << static_cast<int32_t>(result) << " halted " << vm.halted << " error "
      << (vm.error_message != nullptr ? vm.error_message : "-") << " at " << vm.error_address
      << " thread " << vm.error_thread << " current " << vm.current_thread << " used "
      << vm.last_run_units << "\n";
    for (int32_t i = 0; i < vm.thread_count; ++i) {
        const ScriptThread& t = vm.threads[i];
        s << "thread " << i << " active " << t.active << " suspended " << t.suspended << " sleep "
          << t.sleep_ms << " ip " << t.ip << " sp " << t.sp << " bp " << t.bp << "\n";
        for (const VmValue& r : t.registers)
            s << "  " << describe(r) << "\n";
    }
    for (int32_t i = 0; i < vm.cell_count; ++i) {
        const VmValue& c = vm.cells[i];
        if (c.type == ValueType::ValueInt && c.integer == 0) continue;
        s << "cell " << i << " " << describe(c);
        if (c.type == ValueType::ValueString) s << " buffer " << c.string->buffer_size;
        if (c.type == ValueType::ValueMemory) s << " alloc " << c.memory->alloc_size;
        s << "\n";
    }
    for (int32_t v : vm.signals)
        s << v << " ";
    s << "\noutput:\n" << m.output;
    return s.str();
}

// Runs `function` on both machines in slices of `budget`, the launcher's way (threads in turn,
// one virtual millisecond of sleep per round), comparing after every slice. Returns the first
// difference, or "" when the runs agree.
std::string compare_runs(const std::vector<uint8_t>& image, const char* function, int32_t budget,
                         int64_t instruction_limit) {
    Machine fast(image, false);
    Machine plain(image, false, true);
    Machine single(image, true);
    Machine batched(image, false);
    if (!fast.loaded || !plain.loaded || !single.loaded || !batched.loaded) {
        return "the image does not load";
    }
    // Both boots ran to their end on their own path (the single-step machine's boot is run
    // here, by single steps, so that it too is compared).
    if (single.vm.threads[0].active && !single.vm.halted) {
        single.vm.current_thread = 0;
        (void)single.run(-1);
    }
    fast.bind_hosts();
    plain.bind_hosts();
    single.bind_hosts();
    batched.bind_hosts();
    const std::string booted = describe_state(fast, RunResult::RunThreadEnded);
    if (booted != describe_state(single, RunResult::RunThreadEnded) ||
        booted != describe_state(plain, RunResult::RunThreadEnded)) {
        return "after boot:\n" + booted + "\nplain loop:\n" +
               describe_state(plain, RunResult::RunThreadEnded) + "\nsingle steps:\n" +
               describe_state(single, RunResult::RunThreadEnded);
    }
    if (!vm_begin_thread(&fast.vm, 0, function) || !vm_begin_thread(&plain.vm, 0, function) ||
        !vm_begin_thread(&single.vm, 0, function) || !vm_begin_thread(&batched.vm, 0, function)) {
        return "";
    }
    // The batched machine's slices run ahead of the others' and the result of its last one.
    int32_t ahead = 0;
    RunResult batched_result = RunResult::RunThreadEnded;
    int64_t executed = 0;
    for (int32_t round = 0; executed < instruction_limit; ++round) {
        int32_t active = 0;
        for (int32_t slot = 0; slot < fast.vm.thread_count; ++slot) {
            if (!fast.vm.threads[slot].active) continue;
            ++active;
            if (fast.vm.threads[slot].sleep_ms > 0) {
                --fast.vm.threads[slot].sleep_ms;
                --plain.vm.threads[slot].sleep_ms;
                --single.vm.threads[slot].sleep_ms;
                if (ahead == 0) --batched.vm.threads[slot].sleep_ms;
                continue;
            }
            fast.vm.current_thread = plain.vm.current_thread = single.vm.current_thread = slot;
            const RunResult a = fast.run(budget);
            const RunResult p = plain.run(budget);
            const RunResult b = single.run(budget);
            executed += budget > 0 ? budget : instruction_limit;
            const std::string left = describe_state(fast, a);
            const std::string middle = describe_state(plain, p);
            const std::string right = describe_state(single, b);
            if (left != right || middle != right) {
                return "round " + std::to_string(round) + " slot " + std::to_string(slot) +
                       ":\nthreaded:\n" + left + "\nplain loop:\n" + middle + "\nsingle steps:\n" +
                       right;
            }
            if (ahead == 0) {
                bool alone = true;
                for (int32_t other = 0; other < batched.vm.thread_count; ++other)
                    alone = alone && (other == slot || !batched.vm.threads[other].active);
                // From 1 to 7 further slices, varying with the round.
                const int32_t more = alone ? 1 + (round + budget) % 7 : 0;
                batched.vm.current_thread = slot;
                batched_result = vm_run_slices(&batched.vm, budget, more, &ahead);
            } else if (--ahead > 0 && a != RunResult::RunSliceDone) {
                // Only the batch's last slice may end otherwise.
                return "round " + std::to_string(round) + ": vm_run_slices went on after " +
                       describe_state(fast, a);
            }
            if (ahead == 0 && describe_state(batched, batched_result) != right) {
                return "round " + std::to_string(round) + " slot " + std::to_string(slot) +
                       ":\nslices in one call:\n" + describe_state(batched, batched_result) +
                       "\nsingle steps:\n" + right;
            }
            if (a == RunResult::RunError) return "";
        }
        if (active == 0) break;
    }
    return "";
}

void expect_same_runs(const std::string& name, const std::vector<uint8_t>& image,
                      const char* function = "main", int64_t instruction_limit = 20000) {
    ASSERT_FALSE(image.empty()) << name << " does not build";
    for (int32_t budget = 1; budget <= 200; ++budget) {
        const std::string difference = compare_runs(image, function, budget, instruction_limit);
        ASSERT_EQ(difference, "") << name << " " << function << ", budget " << budget;
    }
    const std::string difference = compare_runs(image, function, -1, instruction_limit);
    ASSERT_EQ(difference, "") << name << " " << function << ", no budget";
}

TEST(PredecodedMachine, RunsTheProgramFixturesLikeSingleSteps) {
    const std::string dir = std::string(LQ_SOURCE_DIR) + "/tests/script/vm/programs/";
    for (const char* name : {"boot_error", "deadlock", "function_arg", "hello", "hosts",
                             "long_loop", "no_function", "runtime_error", "signals", "sleep"}) {
        const std::string text = read_text(dir + name + ".asm");
        ASSERT_FALSE(text.empty()) << name;
        expect_same_runs(name, assemble_text(text));
    }
}

TEST(PredecodedMachine, RunsTheManualsExamplesLikeSingleSteps) {
    const std::string manual = read_text(std::string(LQ_SOURCE_DIR) + "/docs/script-language.md");
    const std::string stdlib = read_text(std::string(LQ_SOURCE_DIR) + "/assets/stdlib.h");
    int32_t examples = 0;
    for (const std::string& source : manual_examples(manual)) {
        expect_same_runs("example " + std::to_string(++examples), compile_image({stdlib, source}));
    }
    EXPECT_GE(examples, 8);
}

TEST(PredecodedMachine, RunsTheBuildScriptAndAGeneratedScriptLikeSingleSteps) {
    const std::string stdlib = read_text(std::string(LQ_SOURCE_DIR) + "/assets/stdlib.h");
    const std::vector<uint8_t> build =
        compile_image({stdlib, read_text(std::string(LQ_SOURCE_DIR) + "/assets/function.c")});
    for (const char* function : {"make_windows", "make_clean", "update_lumenquill"})
        expect_same_runs("function.c", build, function, 6000);
    expect_same_runs("generated script", compile_image({generated_script(200)}));
}

// Texts that grow in place: appends of a character, a constant and another text to a local and
// a global, in loops whose next instructions overwrite the register that held the copy (the
// copy is then never made) and in one where the register is read next (it must be made).
TEST(PredecodedMachine, RunsTextAppendsLikeSingleSteps) {
    const std::string source = "#name \"main\"\n"
                               "host int print(string text);\n"
                               "string g = \"\";\n"
                               "void main() {\n"
                               "    string s = \"\";\n"
                               "    string t = \"xy\";\n"
                               "    int i;\n"
                               "    for (i = 0; i < 40; i++) {\n"
                               "        s = s + 'a';\n"
                               "        g = g + t;\n"
                               "        s = s + \"lit\";\n"
                               "    }\n"
                               "    while (strlen(t) < 300) t = t + t;\n"
                               "    print(s);\n"
                               "    print(g);\n"
                               "    print(t);\n"
                               "}\n";
    expect_same_runs("text appends", compile_image({source}));
    // The instructions after the append stop with an error before the register is overwritten:
    // it must hold its copy of the text.
    expect_same_runs("append, then division by zero",
                     assemble_text(".GLOBAL 0\n.STACK 32\n.THREAD 1\nEXPORT FUNCTION MAIN:\n"
                                   "PUSH BP\nMOV BP,SP\nSUB SP,3\nMOV LOCAL[1],\"s\"\n"
                                   "MOV LOCAL[2],100\nMOV LOCAL[3],5\nMOV R2,97\nLOOP:\n"
                                   "MOV R1,LOCAL[1]\nSTRCAT R1,R2\nMOV LOCAL[1],R1\nJMP NEXT\n"
                                   "NEXT:\nSUB LOCAL[3],1\nDIV LOCAL[2],LOCAL[3]\n"
                                   "MOV R1,LOCAL[2]\nJMP LOOP\n"));
}

// Array elements go through a push and a pop of their index: integers, floats and texts, in a
// global and a local array, with the benchmark programs' loops, calls and recursion.
TEST(PredecodedMachine, RunsArraysCallsAndRecursionLikeSingleSteps) {
    const std::string source =
        "#name \"main\"\n"
        "host int print(string text);\n"
        "int flags[200];\n"
        "float halves[8];\n"
        "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
        "int add(int a, int b) { return a + b; }\n"
        "void main() {\n"
        "    int i;\n"
        "    int j;\n"
        "    int count = 0;\n"
        "    string names[4];\n"
        "    for (i = 2; i < 200; i++) flags[i] = 1;\n"
        "    for (i = 2; i * i < 200; i++) {\n"
        "        if (flags[i] == 1) {\n"
        "            for (j = i * i; j < 200; j = j + i) flags[j] = 0;\n"
        "        }\n"
        "    }\n"
        "    for (i = 2; i < 200; i++) {\n"
        "        if (flags[i] == 1) count = add(count, 1);\n"
        "    }\n"
        "    for (i = 0; i < 8; i++) halves[i] = i / 2.0;\n"
        "    for (i = 0; i < 4; i++) names[i] = \"n\" + string(i);\n"
        "    print(string(count) + names[3] + string(halves[5]));\n"
        "    print(string(fib(12) % 7 * 3 - 1));\n"
        "}\n";
    expect_same_runs("arrays, calls and recursion", compile_image({source}), "main", 8000);
}

// Programs at the edges of the code and the stack: a conditional jump or an operation as the
// last instruction, a jump into the middle of an instruction, a call as the last instruction,
// SP moved out of the stack, a negative POPN, a return to an address outside the code, BP moved
// outside the cells and back, the local just past the last cell (a thread's first frame base is
// one above its highest cell), a local whose offset is beyond any frame, and a call of code
// without the frame prologue.
TEST(PredecodedMachine, RunsProgramsAtTheEdgesLikeSingleSteps) {
    const std::string head = ".GLOBAL 1\n.STACK 16\n.THREAD 1\nEXPORT FUNCTION MAIN:\n";
    const char* bodies[] = {
        "MOV R1,0\nSTART:\nADD R1,1\nJL R1,5,START\nJE R1,7,START\n",
        "MOV R1,0\nSTART:\nADD R1,1\nJL R1,5,START\nADD R1,1\n",
        "MOV R1,0\nJMP 13\nMOV R2,1\nRET\n",
        "MOV R1,3\nJMP F\nF:\nADD R1,1\nCALL F\n",
        "MOV R1,0\nLOOP:\nADD R1,1\nJL R1,3,LOOP\nMOV SP,999\nRET\n",
        "MOV R1,0\nSUB SP,2\nADD SP,20\nRET\n",
        "PUSH 1\nPUSH 2\nPOPN -3\nPUSH 4\nRET\n",
        "PUSH 123456\nRET\n",
        "PUSH 5\nPUSH 6\nMOV BP,SP\nPOP BP\nPOP R2\nRET\n",
        "MOV R1,BP\nADD BP,100000\nMOV R2,LOCAL[1]\nSUB BP,100000\nMOV LOCAL[1],7\nMOV BP,R1\n"
        "ADD LOCAL[1],1\nMOV R2,LOCAL[1]\nRET\n",
        "MOV R1,BP\nMOV BP,-3\nMOV R2,LOCAL[-4]\nPUSH -1\nPOP BP\nMOV BP,R1\nRET\n",
        "MOV R1,LOCAL[1]\nADD R1,LOCAL[0]\nRET\n",
        "MOV LOCAL[0],1\nRET\n",
        "MOV R1,LOCAL[2000000000]\nRET\n",
        "MOV R1,LOCAL[-2000000000]\nRET\n",
        "PUSH BP\nMOV BP,SP\nPUSH 1\nCALL G\nPOP BP\nRET\nG:\nADD R1,1\nRET\n",
    };
    for (const char* body : bodies)
        expect_same_runs(body, assemble_text(head + body));
}

// Random programs over the operand kinds and value types the fast paths decide on: integers at
// the edges of their range, floats, texts, cells out of reach, division by zero and jumps out of
// the code, inside a loop and a call, so that the fast paths meet every case they hand over.
// With `floats` the values are floats as often as integers and texts are read in place (their
// length, their characters, a byte stored into them), so that the float and text fast paths
// and the fused sequences on floats meet every case.
std::string random_program(uint32_t seed, bool floats = false) {
    std::mt19937 rng(seed);
    auto pick = [&](std::initializer_list<const char*> options) {
        return std::string(options.begin()[rng() % options.size()]);
    };
    // Mostly integers in registers and cells; now and then a value or a cell that leaves the
    // fast case (a float, a text, a cell out of reach), which usually ends the run with an error.
    auto rare = [&]() { return rng() % 32 == 0; };
    auto place = [&]() {
        if (rare()) return pick({"LOCAL[1]", "LOCAL[3]", "LOCAL[R0]", "GLOBAL[9999]", "R5"});
        return pick({"R1", "R2", "R3", "LOCAL[2]", "GLOBAL[0]", "GLOBAL[1]"});
    };
    auto source = [&]() {
        if (floats && rng() % 3 == 0) {
            return pick({"1.5", "-0.0", "0.0", "2.5", "-3.25", "1e30", "LOCAL[3]", "R5", "R6"});
        }
        if (rare()) return pick({"1.5", "-0.0", "\"ab\"", "LOCAL[1]", "LOCAL[3]", "R5", "0"});
        if (rng() % 3 == 0) {
            return pick({"1", "-1", "7", "2147483647", "-2147483648", "16777217", "3", "BP", "SP"});
        }
        return place();
    };
    // Only lines the assembler takes: a candidate is tried in a frame that has every label.
    std::string labels;
    for (int32_t i = 0; i < 64; ++i)
        labels += "L" + std::to_string(i) + ":\n";
    auto assembles = [&](const std::string& lines) {
        return !assemble_text(".GLOBAL 2\n.STACK 8\n.THREAD 1\nEXPORT FUNCTION MAIN:\n" + lines +
                              labels + "OUT:\nRET\nFUNCTION F:\nRET\n")
                    .empty();
    };
    std::string body;
    int32_t label = 0;
    const int32_t count = 8 + static_cast<int32_t>(rng() % 24);
    for (int32_t i = 0; i < count; ++i) {
        std::string lines;
        std::string target = "L" + std::to_string(label);
        do {
            const uint32_t k = rng() % 20;
            if (k < 5) {
                lines = "MOV " + place() + "," + source() + "\n";
            } else if (k < 11) {
                // A divisor is mostly a constant, so that division by zero stays one case
                // among many.
                const std::string op = pick({"ADD", "SUB", "MUL", "DIV", "MOD", "SHL", "SHR", "AND",
                                             "OR", "XOR", "ANDL", "ORL"});
                const bool divides = op == "DIV" || op == "MOD";
                lines = op + " " + place() + "," +
                        (divides && !rare() ? pick({"7", "-1", "3", "-2147483648"}) : source()) +
                        "\n";
            } else if (k < 13) {
                lines = pick({"LGZ", "LGGZ", "LGGEZ", "LGLZ", "LGLEZ", "NEG", "INT", "FLT"}) + " " +
                        place() + "\n";
            } else if (k < 16) {
                lines = pick({"JE", "JNE", "JL", "JG", "JLE", "JGE"}) + " " + source() + "," +
                        source() + "," + target + "\n" + pick({"MOV R1,R2", "ADD R3,1", "NOP"}) +
                        "\n";
                // An equality test as an if on == or != compiles: the value, then its jump.
                if (rng() % 3 == 0) {
                    lines = pick({"LGE", "LGNE"}) + " " + pick({"R1", "R3"}) + "," + source() +
                            "," + source() + "\nJE " + pick({"R1", "R1", "R3"}) + ",0," + target +
                            "\n";
                }
            } else if (k < 18) {
                lines = "PUSH " + source() + "\nPOP " + place() + "\n";
            } else if (k < 19) {
                lines = "STRCAT LOCAL[1]," + source() + "\n";
                if (floats) {
                    lines = pick({"STRLEN R3,LOCAL[1]\n", "STRCHR R3,LOCAL[1],R2\n",
                                  "STRCHR R3,LOCAL[1],2\n", "STRSET LOCAL[1],R2,R3\n",
                                  "STRSET LOCAL[1],1,0\n", "STRSET LOCAL[1],1,66\n",
                                  "STRCAT LOCAL[1],R3\n"});
                    if (rng() % 4 == 0) lines = "JNE LOCAL[1],\"x\"," + target + "\n";
                }
            } else if (floats && rng() % 2 == 0) {
                lines = pick({"MOV R2,1.5\nMOV R1,LOCAL[3]\nMUL R1,R2\nMOV LOCAL[3],R1",
                              "MOV R2,R5\nMOV R1,LOCAL[3]\nADD R1,R2",
                              "MOV R2,0.5\nMOV R1,LOCAL[3]\nSUB R1,R2\nLGLEZ R1\nJE R1,0,OUT",
                              "MOV R2,LOCAL[3]\nMOV R1,R6\nDIV R1,R2\nMOV R6,R1",
                              "MOV R2,R6\nSUB R1,R2", "MOV R6,LOCAL[3]\nINT R6\nFLT R6"}) +
                        "\n";
            } else {
                lines = pick({"MOV R1,LOCAL[1]\nSTRCAT R1,R2\nMOV LOCAL[1],R1",
                              "MOV R2,7\nMOV R1,LOCAL[2]\nSUB R1,R2\nLGLZ R1\nJE R1,0,OUT",
                              "PUSH R1\nCALL F\nPOPN 1",
                              rare() ? "JMP 99999" : "NOP",
                              "ADD SP,1\nSUB SP,1",
                              "ADD LOCAL[2],1\nMOV R1,LOCAL[2]",
                              "MOV R3,LOCAL[2]\nADD R3,7\nPUSH R3\nPOP R1",
                              "MOV R2,R5\nSHL R2,3",
                              "MOV R1,LOCAL[3]\nPUSH R1\nPOP GLOBAL[1]",
                              "PUSH R1\nMOV R1,R3\nMOV R2,R1\nPOP R1\nSUB R1,R2",
                              "SUB R1,R2\nLGGZ R1",
                              "SUB R3,R5\nLGLEZ R3",
                              "PUSH R5\nMOV R1,LOCAL[3]\nMOV R2,R1\nPOP R1\nMUL R1,R2",
                              "SUB GLOBAL[0],R3\nMOV R2,GLOBAL[0]",
                              "MOV R3,7\nMOV R1,LOCAL[2]\nSUB R1,R3\nLGLZ R1\nJE R1,0,OUT",
                              "MOV R2,R3\nMOV R1,LOCAL[2]\nMOD R1,R2",
                              "MOV R2,R3\nPUSH R2\nMOV R2,R5\nPOP R1\nMOV GLOBAL[R1],R2\n"
                              "MOV R1,GLOBAL[R1]",
                              "MOV R2,R0\nPUSH R2\nMOV R2,1\nPOP R1\nMOV R1,GLOBAL[R1]\n"
                              "LGE R1,R1,R2\nJE R1,0,OUT",
                              "PUSH R3\nPUSH R1\nCALL F\nPOPN 2",
                              "STRFRI R4,R3\nPUSH R4\nCALL $PRINT\nPOPN 1"}) +
                        "\n";
            }
        } while (!assembles(lines));
        body += lines;
        if (lines.find(target) != std::string::npos) {
            body += target + ":\n";
            ++label;
        }
    }
    return ".GLOBAL 2\n.STACK 32\n.THREAD 1\n"
           "EXPORT FUNCTION MAIN:\nPUSH BP\nMOV BP,SP\nSUB SP,3\n"
           "MOV LOCAL[1],\"x\"\nMOV LOCAL[2],0\nMOV LOCAL[3],2.5\nMOV R0,2\nMOV R4,0\nMOV R5,1.25\n"
           "MOV R6,0.75\n"
           "LOOP:\n" +
           body +
           "ADD R4,1\nJL R4,12,LOOP\nOUT:\nPOPN 3\nPOP BP\nRET\n"
           "FUNCTION F:\nPUSH BP\nMOV BP,SP\nMOV R2,LOCAL[-2]\nADD R2,1\nPOP BP\nRET\n";
}

TEST(PredecodedMachine, RunsRandomProgramsLikeSingleSteps) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const std::string text = random_program(seed);
        expect_same_runs("random program " + std::to_string(seed) + ":\n" + text,
                         assemble_text(text), "main", 3000);
    }
}

TEST(PredecodedMachine, RunsRandomFloatAndTextProgramsLikeSingleSteps) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const std::string text = random_program(seed, true);
        expect_same_runs("random program " + std::to_string(seed) + ":\n" + text,
                         assemble_text(text), "main", 3000);
    }
}

// Compiled float and text code: a small Mandelbrot set (fused loads, operations and conditions
// on floats), conversions both ways, and a text read character by character, searched, cut
// short by a stored zero and grown again by a stored letter.
TEST(PredecodedMachine, RunsCompiledFloatAndTextCodeLikeSingleSteps) {
    const std::string source =
        "#name \"main\"\n"
        "host int print(string text);\n"
        "float scale = 0.25;\n"
        "void main() {\n"
        "    int x;\n"
        "    int y;\n"
        "    int inside = 0;\n"
        "    for (y = 0; y < 6; y++) {\n"
        "        for (x = 0; x < 8; x++) {\n"
        "            float cr = x * scale - 2.0;\n"
        "            float ci = y * 0.375 - 1.125;\n"
        "            float zr = 0.0;\n"
        "            float zi = 0.0;\n"
        "            int n = 0;\n"
        "            while (n < 20 && zr * zr + zi * zi <= 4.0) {\n"
        "                float t = zr * zr - zi * zi + cr;\n"
        "                zi = 2.0 * zr * zi + ci;\n"
        "                zr = t;\n"
        "                n++;\n"
        "            }\n"
        "            if (n == 20) inside++;\n"
        "            if (zr / 3.0 > 1.0 || -zi < 0.5) inside = inside + int(zr);\n"
        "        }\n"
        "    }\n"
        "    string s = \"hello, world\";\n"
        "    int i;\n"
        "    int sum = 0;\n"
        "    for (i = 0; i < strlen(s); i++) sum = sum + s[i] * (i + 1);\n"
        "    s[5] = 0;\n"
        "    print(s + \" \" + string(strlen(s)));\n"
        "    s[5] = 33;\n"
        "    print(s + \" \" + string(strlen(s)) + \" \" + string(s[7]));\n"
        "    print(string(inside) + \" \" + string(sum) + \" \" + string(float(sum) / 7.0));\n"
        "}\n";
    expect_same_runs("float and text code", compile_image({source}), "main", 30000);
}

} // namespace
} // namespace lq::test
