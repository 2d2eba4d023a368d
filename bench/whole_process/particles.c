#name "main"
host int print(string text);
// The shape of a small simulation: positions and speeds in float arrays, gravity, a floor that
// bounces, 2,000 particles over 1,500 steps.
float px[2000];
float py[2000];
float vx[2000];
float vy[2000];
void main() {
    int i;
    int step;
    int bounces = 0;
    for (i = 0; i < 2000; i++) {
        px[i] = i * 0.5;
        py[i] = 10.0 + i % 17;
        vx[i] = (i % 7) * 0.1 - 0.3;
        vy[i] = 0.0;
    }
    for (step = 0; step < 1500; step++) {
        for (i = 0; i < 2000; i++) {
            vy[i] = vy[i] - 0.0981;
            px[i] = px[i] + vx[i] * 0.1;
            py[i] = py[i] + vy[i] * 0.1;
            if (py[i] < 0.0) {
                py[i] = 0.0 - py[i];
                vy[i] = 0.0 - vy[i] * 0.8;
                bounces++;
            }
        }
    }
    print(string(bounces));
}
