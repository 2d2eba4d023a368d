#name "main"
host int print(string text);
// Open addressing with linear probing: 200,000 keys into 2^19 slots, then every key looked up
// twice and as many absent keys.
int keys[524288];
int values[524288];
int used[524288];
int insert(int key, int value) {
    int h = key % 524288;
    while (used[h] == 1) {
        if (keys[h] == key) { values[h] = value; return 0; }
        h = (h + 1) % 524288;
    }
    used[h] = 1;
    keys[h] = key;
    values[h] = value;
    return 1;
}
int find(int key) {
    int h = key % 524288;
    while (used[h] == 1) {
        if (keys[h] == key) return values[h];
        h = (h + 1) % 524288;
    }
    return -1;
}
void main() {
    int i;
    int added = 0;
    int sum = 0;
    for (i = 0; i < 200000; i++) added = added + insert(i * 7919 % 1000003, i);
    for (i = 0; i < 400000; i++) {
        int v = find(i % 200000 * 7919 % 1000003);
        if (v >= 0) sum = (sum + v) % 1000000;
        if (find(i * 13 % 1000003 + 1000003) < 0) sum = sum + 1;
    }
    print(string(added) + " " + string(sum));
}
