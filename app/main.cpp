#include <cstdio>

int main() {
    std::puts("Quarrow: no window yet");
    return 0;
}
