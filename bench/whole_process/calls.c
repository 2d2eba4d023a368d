/*
 * Spends its time in five million calls of add and prints 14999995.
 */
#name "main"
host int print(string text);
int add(int a, int b) { return a + b; }
void main() {
    int i;
    int s = 0;
    for (i = 0; i < 5000000; i++) s = add(s, i % 7);
    print(string(s));
}
