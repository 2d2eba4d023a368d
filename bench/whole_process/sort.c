#name "main"
host int print(string text);
// Insertion sort of 5,000 pseudo-random numbers, then a checksum over the sorted order.
int data[5000];
void main() {
    int i;
    int seed = 1;
    int checksum = 0;
    for (i = 0; i < 5000; i++) {
        seed = (seed * 1103 + 12345) % 65536;
        data[i] = seed;
    }
    for (i = 1; i < 5000; i++) {
        int v = data[i];
        int j = i - 1;
        while (j >= 0 && data[j] > v) {
            data[j + 1] = data[j];
            j--;
        }
        data[j + 1] = v;
    }
    for (i = 0; i < 5000; i++) checksum = (checksum * 7 + data[i]) % 1000003;
    print(string(checksum));
}
