// main.cpp -- the velkin executable: hands the command line to the host.
int HostMain(int argc, char** argv);
int main(int argc, char** argv) { return HostMain(argc, argv); }
