#name "main"
host int print(string text);
// The shape of a text-processing script: build a text of words, split it into words one
// character at a time, and count and checksum them.
string make_text(int count) {
    string text = "";
    int i;
    int seed = 7;
    for (i = 0; i < count; i++) {
        int length = 2 + seed % 7;
        int k;
        for (k = 0; k < length; k++) {
            seed = (seed * 1103 + 12345) % 65536;
            text = text + (97 + seed % 26);
        }
        text = text + " ";
    }
    return text;
}
void main() {
    string text = make_text(200000);
    string word = "";
    int i;
    int long_words = 0;
    int checksum = 0;
    int n = strlen(text);
    for (i = 0; i < n; i++) {
        int c = text[i];
        if (c == 32) {
            if (strlen(word) > 4) long_words++;
            checksum = (checksum * 31 + strlen(word) + word[0]) % 1000003;
            word = "";
        } else {
            word = word + c;
        }
    }
    print(string(long_words) + " " + string(checksum));
}
