// Does nothing: what starting any program costs under the same Wine.
int main() {
    return 0;
}
