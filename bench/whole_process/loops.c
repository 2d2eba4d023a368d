/*
 * Sums i * j % 7 over 15 million passes; the product peaks at 14984001.
 */
#name "main"
host int print(string text);
void main() {
    int i;
    int j;
    int sum = 0;
    for (i = 0; i < 15000; i++) {
        for (j = 0; j < 1000; j++) sum = sum + i * j % 7;
    }
    print(string(sum));
}
