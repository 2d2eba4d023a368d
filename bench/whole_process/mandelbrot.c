/*
 * Counts the points of a 400 by 300 grid that stay bounded for 50 iterations and prints that
 * count.
 */
#name "main"
host int print(string text);
void main() {
    int x;
    int y;
    int inside = 0;
    for (y = 0; y < 300; y++) {
        for (x = 0; x < 400; x++) {
            float cr = x * 0.0075 - 2.0;
            float ci = y * 0.0075 - 1.125;
            float zr = 0.0;
            float zi = 0.0;
            int n = 0;
            while (n < 50 && zr * zr + zi * zi <= 4.0) {
                /* zi still needs the old zr, so the new one waits in t. */
                float t = zr * zr - zi * zi + cr;
                zi = 2.0 * zr * zi + ci;
                zr = t;
                n++;
            }
            if (n == 50) inside++;
        }
    }
    print(string(inside));
}
