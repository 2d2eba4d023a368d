#name "main"
host int print(string text);
// Reads every character of a text of 2^22 bytes, 1 times over.
void main() {
    string s = "abcdefghijklmnop";
    int i;
    int pass;
    int sum = 0;
    while (strlen(s) < 4194304) s = s + s;
    for (pass = 0; pass < 1; pass++) {
        int n = strlen(s);
        for (i = 0; i < n; i++) sum = (sum + s[i]) % 1000000;
    }
    print(string(sum));
}
