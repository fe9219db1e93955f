// The program's static objects.
