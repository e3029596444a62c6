// A program that only carries resources.
int main() { return 0; }
