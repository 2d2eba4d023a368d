/*
 * Sieves the primes up to 1000000 four times and prints their count, 78498.
 */
#name "main"
host int print(string text);
int flags[1000001];
int sieve() {
    int i;
    int j;
    int count = 0;
    for (i = 2; i <= 1000000; i++) flags[i] = 1;
    for (i = 2; i * i <= 1000000; i++) {
        if (flags[i] == 1) {
            /* Smaller multiples have a smaller prime factor and are already cleared; for 5,
               clearing starts at 25. */
            for (j = i * i; j <= 1000000; j = j + i) flags[j] = 0;
        }
    }
    for (i = 2; i <= 1000000; i++) {
        if (flags[i] == 1) count = count + 1;
    }
    return count;
}
void main() {
    int round;
    int count = 0;
    for (round = 0; round < 4; round++) count = sieve();
    print(string(count));
}
