#!/usr/bin/env python3
"""The host functions as scripts see them, through real scripts run by `lqscript run`."""
import os
import unittest

from lqtest import HEADER, ScriptCase

# Declarations with the wrong argument types, to reach the host functions' own type checks (the
# compiler converts or refuses such arguments with the real declarations).
WRONG_TYPES = """#name "stdlib.h"
host int print(string text);
host int lastprint(int text);
host int sin(int x);
host int cos(string x);
host int LastProcessBarValue(string value);
host int createthread(int name);
host int runcmd(int text);
host int fileexist(int path);
host int pathexist(float path);
host int OpenFile(int path);
host int SaveFile(int path);
host int DeleteFile(int path);
host int SaveStringToFile(int path, string text);
host int WriteFileString(string offset, string text);
host int ReadFileData(string target, int count);
host int DirectoryFileCount(int folder);
host int DirectoryFileName(string folder, string index);
host int LoadStringFromFile(string path, string target);
host int MessageBox(int text);
host int MessageBoxYesNo(int text);
host int DownloadFile(string url, int path);
host int CheckPath(int path);
"""

# Cells given as plain numbers, to aim at cells outside memory or of another type.
CELL_NUMBERS = """#name "stdlib.h"
host int print(string text);
host int OpenFile(string path);
host int ReadFileData(int target, int count);
host int LoadStringFromFile(string path, int target);
"""

LONG = "d" * 200 + "/" + "e" * 40 + "/"  # 242 characters of folders


class TypeErrors(ScriptCase):
    def test_wrong_argument_types_give_int_0_and_change_nothing(self):
        self.write("keep.txt", "kept")
        self.write("wrong.h", WRONG_TYPES)
        calls = [
            "lastprint(5)", "sin(1) * 100", 'cos("1") * 100', 'LastProcessBarValue("50")', "createthread(1)",
            "runcmd(1)", "fileexist(1)", "pathexist(1.5)", "OpenFile(1)", "SaveFile(1)",
            "DeleteFile(1)", 'SaveStringToFile(1, "text")', 'WriteFileString("0", "x")',
            'ReadFileData("x", 4)', "DirectoryFileCount(1)", 'DirectoryFileName(".", "0")',
            'LoadStringFromFile("keep.txt", "x")', "MessageBox(1)", "MessageBoxYesNo(1)",
            'DownloadFile("http://127.0.0.1:9/x", 1)', "CheckPath(1)",
        ]
        # A float result would survive the * 100 as a non-zero number.
        # print returns the new line's id (never 0) just before each call, so a call that
        # leaves the return register alone would show that id instead of 0.
        labels = [c.replace('"', "'") for c in calls]
        body = "".join(f'    print("{label} -> " + string({c}));\n' for label, c in zip(labels, calls))
        # print itself with an int, through assembly: nothing printed, 0 returned.
        body += ('    r = 7;\n    _asm {\nMOV R1,5\nPUSH R1\nCALL $PRINT\nPOPN 1\nMOV r,R1\n}\n'
                 '    print("print(5) -> " + string(r));\n')
        out = self.run_script('#name "main"\n#include "stdlib.h"\nexport void main()\n{\n'
                              '    int r;\n' + body + "}\n",
                              stdlib=self.path("wrong.h"), stdin="y\n")
        self.assertEqual(out, [f"{label} -> 0" for label in labels] + ["print(5) -> 0"])
        self.assertEqual(self.read("keep.txt"), b"kept")
        self.assertEqual(sorted(os.listdir(self.folder)), ["keep.txt", "script.c", "wrong.h"])

    def test_cells_outside_memory_or_of_another_type(self):
        self.write("data.txt", "0123456789")
        self.write("cells.h", CELL_NUMBERS)
        # Global 0 is an int, global 1 a string: their cells are 0 and 1.
        out = self.run_script('#name "main"\n#include "stdlib.h"\n'
                              'int number = 5;\nstring text = "old";\n'
                              "export void main()\n{\n"
                              '    OpenFile("data.txt");\n'
                              '    print(string(ReadFileData(-1, 4)));\n'
                              '    print(string(ReadFileData(100000000, 4)));\n'
                              '    print(string(ReadFileData(0, 4)));\n'
                              '    print(string(ReadFileData(1, 4)));\n'
                              '    print(string(LoadStringFromFile("data.txt", 0)));\n'
                              '    print(string(LoadStringFromFile("data.txt", -5)));\n'
                              '    print(string(LoadStringFromFile("data.txt", 100000000)));\n'
                              '    print(string(number) + " " + text);\n'
                              '    print(string(LoadStringFromFile("data.txt", 1)) + " " + text);\n'
                              "}\n", stdlib=self.path("cells.h"))
        self.assertEqual(out, ["0"] * 7 + ["5 old", "1 0123456789"])


class Numbers(ScriptCase):
    def test_rand_stays_below_2147483647_and_sin_cos_take_floats(self):
        out = self.run_script("""
export void main()
{
    int i;
    int r;
    int bad = 0;
    int same = 0;
    int last = -1;
    for (i = 0; i < 4000; i++)
    {
        r = rand();
        if (r < 0 || r > 2147483646)
            bad++;
        if (r == last)
            same++;
        last = r;
    }
    print("bad " + string(bad) + " same " + string(same));
    print(string(sin(1.0)) + " " + string(cos(0.0)) + " " + string(sin(1)));
}
""")
        self.assertEqual(out, ["bad 0 same 0", "0.841470 1.000000 0.841470"])


class Files(ScriptCase):
    def test_read_file_data_in_portions_and_empty_after_the_end(self):
        self.write("data.txt", "0123456789")
        out = self.run_script("""
inline string text_of(memory m)
{
    string s = "";
    int i;
    for (i = 0; i < memlen(m); i++)
        s = s + m[i];
    return s;
}

export void main()
{
    memory part;
    int n;
    print("size " + string(OpenFile("data.txt")));
    n = ReadFileData(&part, 4);
    print(string(n) + " " + text_of(part));
    n = ReadFileData(&part, -3);
    print(string(n) + " " + string(memlen(part)));
    n = ReadFileData(&part, 4);
    print(string(n) + " " + text_of(part));
    n = ReadFileData(&part, 2147483647);
    print(string(n) + " " + text_of(part));
    n = ReadFileData(&part, 4);
    print(string(n) + " " + string(memlen(part)));
    CloseFile();
    print(string(ReadFileData(&part, 4)));
    print(string(OpenFile("missing.txt")) + " " + string(ReadFileData(&part, 4)));
}
""")
        self.assertEqual(out, ["size 10", "4 0123", "0 0", "4 4567", "2 89", "0 0", "0", "0 0"])

    def test_write_file_string_only_inside_the_loaded_file(self):
        self.write("data.txt", "abcdef")
        cases = [("0", "XY", 1), ("5", "Z", 1), ("5", "ZZ", 0), ("6", "Z", 0), ("-1", "Z", 0),
                 ("2", "", 0), ("2147483647", "Z", 0), ("0", "1234567", 0)]
        calls = "".join(f'    print(string(WriteFileString({o}, "{t}")));\n' for o, t, _ in cases)
        out = self.run_script(
            'export void main()\n{\n    print(string(WriteFileString(0, "x")));\n'
            '    OpenFile("data.txt");\n' + calls +
            '    print(string(SaveFile("out.txt")));\n    CloseFile();\n'
            '    print(string(SaveFile("none.txt")));\n}\n')
        self.assertEqual(out, ["0"] + [str(r) for _, _, r in cases] + ["1", "0"])
        self.assertEqual(self.read("out.txt"), b"XYcdeZ")
        self.assertEqual(self.read("data.txt"), b"abcdef", "the file on disk changed")
        self.assertFalse(os.path.exists(self.path("none.txt")))

    def test_folder_listing_skips_dot_entries_and_plain_folders(self):
        listed = self.path("listed")
        for name in ("a.txt", "b.txt", ".hidden"):
            self.write(os.path.join("listed", name), "x")
        os.makedirs(os.path.join(listed, "sub"))
        os.makedirs(os.path.join(listed, ".git"))
        os.makedirs(os.path.join(listed, "ro"))
        os.chmod(os.path.join(listed, "ro"), 0o555)
        out = self.run_script("""
export void main()
{
    int i;
    int n = DirectoryFileCount("listed");
    print(string(n) + " " + string(DirectoryFileCount("listed/")));
    for (i = 0; i < n; i++)
        print(DirectoryFileName("listed", i));
    print("[" + DirectoryFileName("listed", n) + "][" + DirectoryFileName("listed", -1) + "]");
    print(string(DirectoryFileCount("missing")) + string(DirectoryFileCount("")) + string(DirectoryFileCount("/")));
}
""")
        # A folder with a further attribute (read-only, hidden) counts like a file.
        self.assertEqual(out[0], "5 5")
        self.assertEqual(sorted(out[1:6]), [".git", ".hidden", "a.txt", "b.txt", "ro"])
        self.assertEqual(out[6:], ["[][]", "000"])

    def test_existence_checks_and_path_length(self):
        self.write("file.txt", "x")
        os.makedirs(self.path("plain"))
        os.makedirs(self.path("ro"))
        os.chmod(self.path("ro"), 0o555)
        os.makedirs(self.path(".cfg"))
        # Existing files whose paths are 259 and 260 characters long.
        ok_path = LONG + "f" * (259 - len(LONG))
        long_path = LONG + "g" * (260 - len(LONG))
        self.write(ok_path, "x")
        self.write(long_path, "x")
        checks = [
            ('fileexist("file.txt")', 1), ('fileexist("missing.txt")', 0), ('fileexist("plain")', 0),
            (f'fileexist("{ok_path}")', 1), (f'fileexist("{long_path}")', 0),
            (f'OpenFile("{long_path}")', 0),
            (f'SaveStringToFile("{LONG + "h" * (260 - len(LONG))}", "x")', 0),
            ('pathexist("plain")', 1), ('pathexist("ro")', 0), ('pathexist(".cfg")', 0),
            ('pathexist("file.txt")', 0), ('pathexist("missing")', 0),
            ('CheckPath("abc/def")', 1), ('CheckPath("")', 0), ('CheckPath("a b")', 0),
            ('CheckPath("caf\xe9")', 0),
        ]
        body = "".join(f'    print(string({c}));\n' for c, _ in checks)
        out = self.run_script("export void main()\n{\n" + body + "}\n")
        self.assertEqual(out, [str(r) for _, r in checks])
        self.assertFalse(os.path.exists(self.path(LONG + "h" * (260 - len(LONG)))))

    def test_strings_to_files_and_back(self):
        out = self.run_script("""
export void main()
{
    string text = "old";
    print(string(SaveStringToFile("t.txt", "line one\\nline two")));
    print(string(LoadStringFromFile("t.txt", &text)) + " " + string(strlen(text)));
    print(string(LoadStringFromFile("missing.txt", &text)) + " [" + text + "]");
    DeleteFile("t.txt");
    print(string(fileexist("t.txt")));
}
""")
        self.assertEqual(out, ["1", "1 17", "0 []", "0"])


class Console(ScriptCase):
    def test_progress_bar_value_on_an_empty_console_and_without_a_bar(self):
        out = self.run_script("""
export void main()
{
    LastProcessBarValue(40);
    print("text");
    LastProcessBarValue(70);
    clear();
    print("only text");
    LastProcessBarValue(10);
    print("end");
}
""")
        bars = [line for line in out if line.startswith("[")]
        # The empty console got a bar, which the second call moved on; after clear() there is
        # no bar to move.
        self.assertEqual([b.split()[-1] for b in bars], ["40%", "70%"])
        self.assertEqual(out[-2:], ["only text", "end"])

    def test_questions_and_input_lines_read_the_answers(self):
        out = self.run_script("""
export void main()
{
    print("first " + string(MessageBoxYesNo("Go on?")));
    print("second " + string(MessageBoxYesNo("Really?")));
    print("typed " + gets());
}
""", stdin="y\nn\nsome words\n")
        answers = [line for line in out if line.startswith(("first", "second", "typed"))]
        self.assertEqual(answers, ["first 1", "second 0", "typed some words"])
        self.assertTrue(any("Go on?" in line for line in out))

    def test_command_processor_output_and_end(self):
        out = self.run_script("""
export void main()
{
    print("done before " + string(cmdisdone()));
    print("open " + string(opencmd()));
    print("running " + string(cmdisdone()));
    runcmd("printf 'a\\\\r\\\\nb\\\\r\\\\n'; ls /nonexistent-folder 2>&1 | wc -l; sleep 0.3; exit\\n");
    while (cmdisdone() == 0)
        sleep(20);
    sleep(100);
    print("done " + string(cmdisdone()));
}
""")
        self.assertEqual(out[:2], ["done before 1", "open 1"])
        self.assertIn("running 0", out)
        self.assertIn("done 1", out)
        # CR LF pairs make no empty lines; error output arrives only through 2>&1.
        cmd_lines = [line for line in out if line in ("a", "b", "1", "")]
        self.assertEqual(cmd_lines, ["a", "b", "1"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
