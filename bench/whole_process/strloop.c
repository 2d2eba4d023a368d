#name "main"
host int print(string text);
// The shape of an ordinary text loop: the length asked again in every test of the loop, a copy
// of the text in another variable, and the characters counted by kind.
void main() {
    string s = "The quick brown fox jumps over the lazy dog, 0123456789 times. ";
    int i;
    int pass;
    int letters = 0;
    int others = 0;
    while (strlen(s) < 65536) s = s + s;
    for (pass = 0; pass < 8; pass++) {
        string t = s;
        for (i = 0; i < strlen(t); i++) {
            int c = t[i];
            if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122)) letters++;
            else others++;
        }
    }
    print(string(letters) + " " + string(others));
}
