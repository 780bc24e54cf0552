module norq/tools/gofixtures/flag

go 1.19
