#name "main"
host int print(string text);
// Reads every character of a text of 2^18 bytes, 16 times over.
void main() {
    string s = "abcdefghijklmnop";
    int i;
    int pass;
    int sum = 0;
    while (strlen(s) < 262144) s = s + s;
    for (pass = 0; pass < 16; pass++) {
        int n = strlen(s);
        for (i = 0; i < n; i++) sum = (sum + s[i]) % 1000000;
    }
    print(string(sum));
}
