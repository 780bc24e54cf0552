module norq/tools/gofixtures/base

go 1.19
