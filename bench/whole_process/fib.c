/*
 * Recurses without storing results, so fib(32) = 2178309 takes about seven million calls.
 */
#name "main"
host int print(string text);
int fib(int n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}
void main() { print(string(fib(32))); }
