#name "main"
#include "stdlib.h"

// The launcher's build commands. Each exported function is run by the button of the same name.

void say(string what)
{
    clear();
    print(what);
    print("");
    Welcome();
}

export void update_lumenquill()
{
    say("update lumenquill: would download the engine archive and unpack it into Lumenquill.");
}

export void make_windows()
{
    say("make windows: would build the sources of Lumenquill for Windows.");
}

export void make_webassembly()
{
    say("make webassembly: would build the sources of Lumenquill for the web.");
}

export void make_android()
{
    say("make android: would build the sources of Lumenquill for Android.");
}

export void make_arm_linux()
{
    say("make arm-linux: would build the sources of Lumenquill for ARM Linux.");
}

export void make_clean()
{
    say("make clean: would remove what the builds produced.");
}

export void run_webserver()
{
    say("run webserver: would serve build/web on 127.0.0.1.");
}
