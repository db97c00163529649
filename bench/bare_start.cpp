// Starts and exits at once: the cost of one process start under Wine, which
// every other program in the benchmark pays too. Built for the same GUI
// subsystem as the tool.
int main()
{
    return 0;
}
