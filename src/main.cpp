// Entry point of Tovik Hub. Start-up grows here as the shell lands; for now it starts and exits.
int main() { return 0; }
