// The cheapest program there is: what starting and ending a process costs.
int main()
{
	return 0;
}
