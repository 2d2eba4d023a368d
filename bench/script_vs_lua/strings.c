/*
 * Appends one character 100,000 times, then prints the final length, 100000.
 */
#name "main"
host int print(string text);
void main() {
    string s = "";
    int i;
    for (i = 0; i < 100000; i++) s = s + 'a';
    print(string(strlen(s)));
}
