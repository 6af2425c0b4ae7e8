// The first positional argument after arguments whose ends only the
// expression scanner finds: commas inside closure parameters, groups and
// brace-bodied expressions do not end an argument.

#[derive(Debug, morvane::Error)]
#[error("{0} {f}", f = |a: u8, b: u8| a + b, if true { 1 } else { 2 }, 3)]
pub struct AfterClosure(pub u8);

#[derive(Debug, morvane::Error)]
#[error("{1}", n = match 1 { 1 => 2, _ => 3 }, m = [1, 2].len(), vec![1, 2].len() as u8 + 1, 4)]
pub struct AfterMatchAndGroups(pub u8, pub u8);

#[derive(Debug, morvane::Error)]
pub enum Variant {
    #[error("{0} {s}", s = S { a: 1, b: 2 }.a, x.collect::<Vec<_, _>>())]
    A(u8),
}

pub struct S {
    pub a: u8,
    pub b: u8,
}

fn main() {}
