// Shelver: receives a story package as its first file argument. Started without one it ends at once.
int main(int argc, char **)
{
    return argc > 1 ? 0 : 0;
}
